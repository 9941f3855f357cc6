// Cipher benchmarks: triple DES in CBC mode, IDEA in CBC and ECB mode, RC4, each over 8 KiB
// buffers. Our entry points set their key up on every call, so every implementation here sets
// its key and IV on every iteration too: each figure is the cost of the same whole operation.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The peers' low-level DES and RC4 interfaces are deprecated in OpenSSL 3 but are still the
// fastest way to reach them; only this file uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/rc4.h>

#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>

// Has to come before the arc4.h include: without it Crypto++ does not offer the CryptoPP::Weak
// name that rc4Cryptopp uses.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>
#include <cryptopp/des.h>
#include <cryptopp/idea.h>
#include <cryptopp/modes.h>

#include "cipher.h"

namespace {

// Measures the throughput of several cipher libraries on equal input. A table at the end pairs
// each row's name with a function, and a static initializer registers the rows before main runs.
// Each function makes its cipher object, if it has one, outside the loop and hands runBench a
// lambda that sets the key and processes one buffer. runBench owns the buffers, repeats the lambda
// and turns the iteration count into bytes per second. The length is a multiple of the 8-byte
// block, so the block ciphers need no padding.
constexpr size_t BUF_LEN = 8192;

// Input, output, key and IV for one benchmark run. The contents come from a fixed seed, so every
// implementation works on identical bytes. The key has 24 bytes for triple DES; the 16-byte
// ciphers use its first 16.
struct Buffers {
    // Round brackets matter here: braces would ask for a list of elements, not for BUF_LEN zero
    // bytes.
    std::vector<uint8_t> in = std::vector<uint8_t>(BUF_LEN);
    std::vector<uint8_t> out = std::vector<uint8_t>(BUF_LEN);
    std::array<uint8_t, 24> key{};
    std::array<uint8_t, 8> iv{};
    Buffers() {
        // A xorshift generator must not start at zero, since it would then yield zeros for ever;
        // from any other seed it never reaches zero.
        uint32_t x = 0x9E3779B9;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return uint8_t(x);
        };
        // One stream feeds all three in turn, so changing BUF_LEN or this order also changes the
        // key and IV.
        for (auto& b : in) b = next();
        for (auto& b : key) b = next();
        for (auto& b : iv) b = next();
    }
};

// Runs op once per iteration on the same Buffers, which op may modify; anything it changes there
// is still changed in the next round. Taking the lambda's own type as a template parameter lets
// the compiler inline it.
template <class Op>
void runBench(benchmark::State& state, Op op) {
    Buffers b;
    for (auto _ : state) {
        op(b);
        benchmark::DoNotOptimize(b.out.data());
        // Makes the compiler assume that the output is read, so the writes to it can't be removed.
        benchmark::ClobberMemory();
    }
    // Each iteration counts 8192 bytes: 1000 iterations report 8,192,000.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BUF_LEN));
}

// ---- triple DES, CBC ----------------------------------------------------------------------

void des3Ours(benchmark::State& state, uint32_t encrypt) {
    // The flag is 1 for encryption and 0 for decryption, as the table passes it. Decryption runs
    // on the same pseudo-random bytes, which works because no padding is checked.
    runBench(state, [encrypt](Buffers& b) {
        kf::Des3_Cbc(b.in.data(), b.out.data(), int(BUF_LEN), b.iv.data(), b.key.data(), encrypt);
    });
}

void des3OpenSsl(benchmark::State& state, int encrypt) {
    runBench(state, [encrypt](Buffers& b) {
        DES_key_schedule k1, k2, k3;
        // The unchecked form is needed because the key bytes are pseudo-random and carry no DES
        // parity; the checking form would refuse them. The three schedules take bytes 0-7, 8-15
        // and 16-23.
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(b.key.data()), &k1);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(b.key.data() + 8), &k2);
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(b.key.data() + 16), &k3);
        // OpenSSL writes the last cipher block back into the IV it is given, so it gets a copy and
        // b.iv stays the same for each iteration.
        DES_cblock iv;
        std::copy(b.iv.begin(), b.iv.end(), iv);
        DES_ede3_cbc_encrypt(b.in.data(), b.out.data(), long(BUF_LEN), &k1, &k2, &k3, &iv,
                             encrypt ? DES_ENCRYPT : DES_DECRYPT);
    });
}

void botanMode(benchmark::State& state, const char* name, Botan::Cipher_Dir dir, size_t keyLen) {
    // Throws if this Botan build lacks the named mode. The object is made once; only keying, start
    // and processing are timed.
    std::unique_ptr<Botan::Cipher_Mode> mode = Botan::Cipher_Mode::create_or_throw(name, dir);
    runBench(state, [&](Buffers& b) {
        mode->set_key(b.key.data(), keyLen);
        mode->start(b.iv.data(), b.iv.size());
        // Botan's process works in place, so the input is copied to the output first and the copy
        // is part of the time. Without it, each round would process the result of the last one.
        std::copy(b.in.begin(), b.in.end(), b.out.begin());
        mode->process(b.out.data(), BUF_LEN);
    });
}

// Mode is a full Crypto++ type that fixes both cipher and direction, for example
// CBC_Mode<IDEA>::Decryption.
template <class Mode>
void cryptoppMode(benchmark::State& state, size_t keyLen) {
    Mode mode;
    runBench(state, [&](Buffers& b) {
        mode.SetKeyWithIV(b.key.data(), keyLen, b.iv.data(), b.iv.size());
        // Crypto++ takes the output before the input, the reverse of the OpenSSL and Botan calls
        // here.
        mode.ProcessData(b.out.data(), b.in.data(), BUF_LEN);
    });
}

// ---- IDEA ---------------------------------------------------------------------------------

void ideaCbcOurs(benchmark::State& state, uint32_t encrypt) {
    runBench(state, [encrypt](Buffers& b) {
        kf::Idea_Cbc(b.in.data(), b.out.data(), int(BUF_LEN), b.iv.data(), b.key.data(), encrypt);
    });
}

void ideaEcbOurs(benchmark::State& state) {
    runBench(state, [](Buffers& b) {
        kf::Idea_Ecb(b.in.data(), b.out.data(), int(BUF_LEN), b.key.data(), 1);
    });
}

void ideaEcbBotan(benchmark::State& state) {
    std::unique_ptr<Botan::BlockCipher> cipher = Botan::BlockCipher::create_or_throw("IDEA");
    runBench(state, [&](Buffers& b) {
        cipher->set_key(b.key.data(), 16);
        // encrypt_n counts blocks, not bytes: 8192 / 8 = 1024.
        cipher->encrypt_n(b.in.data(), b.out.data(), BUF_LEN / 8);
    });
}

void ideaEcbCryptopp(benchmark::State& state) {
    CryptoPP::ECB_Mode<CryptoPP::IDEA>::Encryption mode;
    runBench(state, [&](Buffers& b) {
        // ECB has no IV, so the key alone is set.
        mode.SetKey(b.key.data(), 16);
        mode.ProcessData(b.out.data(), b.in.data(), BUF_LEN);
    });
}

// ---- RC4 ----------------------------------------------------------------------------------

void rc4Ours(benchmark::State& state) {
    runBench(state, [](Buffers& b) {
        // Rc4_Apply takes a single buffer and works in place, hence the copy, which is timed too.
        std::copy(b.in.begin(), b.in.end(), b.out.begin());
        kf::Rc4_Apply(b.out.data(), int(BUF_LEN), b.key.data(), 16);
    });
}

void rc4OpenSsl(benchmark::State& state) {
    runBench(state, [](Buffers& b) {
        // RC4 advances its state with every byte, so a key schedule kept across iterations would
        // carry on with the key stream instead of restarting it.
        RC4_KEY key;
        RC4_set_key(&key, 16, b.key.data());
        RC4(&key, BUF_LEN, b.in.data(), b.out.data());
    });
}

void rc4Botan(benchmark::State& state) {
    std::unique_ptr<Botan::StreamCipher> cipher = Botan::StreamCipher::create_or_throw("RC4");
    runBench(state, [&](Buffers& b) {
        cipher->set_key(b.key.data(), 16);
        cipher->cipher(b.in.data(), b.out.data(), BUF_LEN);
    });
}

void rc4Cryptopp(benchmark::State& state) {
    CryptoPP::Weak::ARC4 cipher;
    runBench(state, [&](Buffers& b) {
        // Setting the key again also restarts the key stream.
        cipher.SetKey(b.key.data(), 16);
        cipher.ProcessData(b.out.data(), b.in.data(), BUF_LEN);
    });
}

using CryptoPP::CBC_Mode;
using CryptoPP::DES_EDE3;
using CryptoPP::IDEA;
using Fn = void (*)(benchmark::State&);

// Debian's OpenSSL 3 is built without IDEA, so IDEA has no "openssl" row.
const struct {
    // The algorithm stands before the slash, the implementation after it.
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    Fn fn;
} BENCHES[] = {
    {"DES-EDE3-CBC-enc/ours", [](benchmark::State& s) { des3Ours(s, 1); }},
    {"DES-EDE3-CBC-enc/openssl", [](benchmark::State& s) { des3OpenSsl(s, 1); }},
    {"DES-EDE3-CBC-enc/botan",
     [](benchmark::State& s) { botanMode(s, "TripleDES/CBC/NoPadding", Botan::ENCRYPTION, 24); }},
    {"DES-EDE3-CBC-enc/cryptopp",
     [](benchmark::State& s) { cryptoppMode<CBC_Mode<DES_EDE3>::Encryption>(s, 24); }},
    {"DES-EDE3-CBC-dec/ours", [](benchmark::State& s) { des3Ours(s, 0); }},
    {"DES-EDE3-CBC-dec/openssl", [](benchmark::State& s) { des3OpenSsl(s, 0); }},
    {"DES-EDE3-CBC-dec/botan",
     [](benchmark::State& s) { botanMode(s, "TripleDES/CBC/NoPadding", Botan::DECRYPTION, 24); }},
    {"DES-EDE3-CBC-dec/cryptopp",
     [](benchmark::State& s) { cryptoppMode<CBC_Mode<DES_EDE3>::Decryption>(s, 24); }},
    {"IDEA-CBC-enc/ours", [](benchmark::State& s) { ideaCbcOurs(s, 1); }},
    {"IDEA-CBC-enc/botan",
     [](benchmark::State& s) { botanMode(s, "IDEA/CBC/NoPadding", Botan::ENCRYPTION, 16); }},
    {"IDEA-CBC-enc/cryptopp",
     [](benchmark::State& s) { cryptoppMode<CBC_Mode<IDEA>::Encryption>(s, 16); }},
    {"IDEA-CBC-dec/ours", [](benchmark::State& s) { ideaCbcOurs(s, 0); }},
    {"IDEA-CBC-dec/botan",
     [](benchmark::State& s) { botanMode(s, "IDEA/CBC/NoPadding", Botan::DECRYPTION, 16); }},
    {"IDEA-CBC-dec/cryptopp",
     [](benchmark::State& s) { cryptoppMode<CBC_Mode<IDEA>::Decryption>(s, 16); }},
    {"IDEA-ECB/ours", ideaEcbOurs},
    {"IDEA-ECB/botan", ideaEcbBotan},
    {"IDEA-ECB/cryptopp", ideaEcbCryptopp},
    {"RC4/ours", rc4Ours},
    {"RC4/openssl", rc4OpenSsl},
    {"RC4/botan", rc4Botan},
    {"RC4/cryptopp", rc4Cryptopp},
};

// Runs during static initialization. BENCHES must stay above it in this file, so that the table is
// ready when the loop reads it.
const bool registered = [] {
    for (const auto& b : BENCHES) benchmark::RegisterBenchmark(b.name, b.fn);
    return true;
}();

}  // namespace
