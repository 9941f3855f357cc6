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

// KeySource reads --key (pair1, pair2, cert:FILE, pubkey:FILE, modulus:FILE) into a key source
// and its bytes; returns 0 or the exit code after saying why.
int KeySource(const Args& a, u32& source, Bytes& keyData);
// ModulusLength is the length in bytes of the key a source names, or 0 when it cannot be told.
u32 ModulusLength(const Provider& p, void* dev, u32 source, const Bytes& keyData);

}  // namespace kftool
