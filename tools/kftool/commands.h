// commands.h - the commands of kftool.
#pragma once

#include "tool.h"

namespace kftool {

int CmdCreate(const Provider& p, const Args& a);
int CmdInfo(const Provider& p, const Args& a);
int CmdLogin(const Provider& p, const Args& a);
int CmdPasswd(const Provider& p, const Args& a);
int CmdGenkey(const Provider& p, const Args& a);
int CmdPubkey(const Provider& p, const Args& a);
int CmdPutcert(const Provider& p, const Args& a);
int CmdGetcert(const Provider& p, const Args& a);
int CmdHash(const Provider& p, const Args& a);
int CmdRandom(const Provider& p, const Args& a);
int CmdSign(const Provider& p, const Args& a);
int CmdVerify(const Provider& p, const Args& a);
int CmdEncrypt(const Provider& p, const Args& a);
int CmdDecrypt(const Provider& p, const Args& a);
int CmdSeal(const Provider& p, const Args& a);
int CmdOpen(const Provider& p, const Args& a);
int CmdMkcert(const Provider& p, const Args& a);
int CmdDump(const Provider& p, const Args& a);
int CmdCertInfo(const Provider& p, const Args& a);

}  // namespace kftool
