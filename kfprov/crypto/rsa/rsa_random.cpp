// The key-seed generator: a 40-byte mixing block hashed with MD5 (RFC 1321) into a 16-byte
// chaining value, together with the time in seconds.
//
// The block starts from the OS random source and is kept for the life of the process, so the
// key seed never depends on the clock alone. The state is one for the process, and every draw
// changes it: draws from different threads take turns under the state's own lock.
//
// A forked child inherits the state as it stood in its parent; with the time in seconds the
// only other input, parent and children drawing in the same second would get the same key
// seed, and so the same private key. The state therefore remembers the process that filled it,
// and a draw in any other process fills the block from the OS random source again first.
#include <cstring>
#include <mutex>

#include "digest.h"
#include "platform.h"
#include "rsa.h"

namespace kf {
namespace {

struct SeedState {
    u8 block[40];           // B
    u8 chain[16];           // S
    bool seeded;
    u32 owner;              // the process that filled the block
};
SeedState g_seed;
std::mutex g_seedLock;

void putTime(u8* block) {
    u32 now = u32(Platform_Seconds());
    block[0] = u8(now);
    block[1] = u8(now >> 8);
    block[2] = u8(now >> 16);
    block[3] = u8(now >> 24);
}

}  // namespace

KfResult RSA_RandomBytes(u8* extra, u32 count, u8* out) {
    std::lock_guard<std::mutex> turn(g_seedLock);
    u32 self = Platform_ProcessId();
    if (!g_seed.seeded || g_seed.owner != self) {
        if (!Platform_Random(g_seed.block, sizeof g_seed.block)) return KF_ERR_RSA_FAILED;
        putTime(g_seed.block);
        for (u32 i = 0; i < count && i < sizeof g_seed.block; ++i) g_seed.block[i] ^= out[i];
        Md5_Digest(g_seed.block, sizeof g_seed.block, g_seed.chain);
        g_seed.seeded = true;
        g_seed.owner = self;
    }
    putTime(g_seed.block);
    for (u32 i = 0; i < 16; ++i) g_seed.block[4 + i] ^= g_seed.chain[i];
    if (extra != nullptr) {
        for (u32 i = 0; i < 16; ++i) g_seed.block[20 + i] ^= extra[i];
    }
    for (u32 done = 0; done < count; done += 16) {
        Md5_Digest(g_seed.block, sizeof g_seed.block, g_seed.chain);
        std::memcpy(g_seed.block, g_seed.chain, 16);
        u32 chunk = count - done < 16 ? count - done : 16;
        std::memcpy(out + done, g_seed.chain, chunk);
    }
    if (extra != nullptr) {
        for (u32 i = 0; i < 16; ++i) extra[i] ^= g_seed.chain[i];
    }
    return KF_OK;
}

}  // namespace kf
