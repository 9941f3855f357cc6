// The published PKCS#1 v1.5 signature vectors (15 keys of 1024 to 2048 bits, 20 SHA-1
// signatures each) verify through the bare-modulus key source, and fail with a changed message.
#include <fstream>
#include <sstream>

#include "token_fixture.h"

using namespace kftest;

namespace {

struct Signed {
    Bytes modulus, message, signature;
};

// readVectors parses the "# Modulus:" / "# Message to be signed:" / "# Signature:" sections,
// each a run of hex lines that ends at a blank line.
std::vector<Signed> readVectors(const std::string& path) {
    std::ifstream in(path);
    std::vector<Signed> out;
    Bytes modulus, message, *target = nullptr;
    std::string line, hex;
    auto finish = [&] {
        if (target != nullptr) *target = FromHex(hex);
        if (target == &message) out.push_back({modulus, message, {}});
        target = nullptr;
        hex.clear();
    };
    Bytes signature;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("# Modulus:", 0) == 0) finish(), target = &modulus;
        else if (line.rfind("# Message to be signed:", 0) == 0) finish(), target = &message;
        else if (line.rfind("# Signature:", 0) == 0) finish(), target = &signature;
        else if (line.empty() || line[0] == '#') {
            bool wasSignature = target == &signature;
            finish();
            if (wasSignature && !out.empty()) out.back().signature = signature;
        } else if (target != nullptr) hex += line;
    }
    return out;
}

}  // namespace

TEST_F(TokenTest, PublishedPkcs1SignaturesVerify) {
    std::vector<Signed> vectors =
        readVectors(std::string(KF_VECTORS_DIR) + "/asymmetric/RSA/pkcs1v15sign-vectors.txt");
    ASSERT_EQ(vectors.size(), 300u);
    for (size_t i = 0; i < vectors.size(); ++i) {
        const Signed& v = vectors[i];
        ASSERT_FALSE(v.signature.empty()) << i;
        auto verify = [&](const Bytes& message) {
            return Crypt_VerifySign(dev, message.data(), static_cast<u32>(message.size()),
                                    KF_SIGN_SHA1_RSA, KF_KEY_SOURCE_MODULUS, v.signature.data(),
                                    static_cast<u32>(v.signature.size()), v.modulus.data(),
                                    static_cast<u32>(v.modulus.size()));
        };
        EXPECT_EQ(verify(v.message), 0u) << "example " << i / 20 + 1 << "." << i % 20 + 1;
        Bytes changed = v.message;
        changed[0] ^= 0x01;
        EXPECT_EQ(verify(changed), u32(KF_ERR_BAD_SIGNATURE)) << i;
    }
}
