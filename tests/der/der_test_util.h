// der_test_util.h - small helpers of the DER engine tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "der_schema.h"
#include "hex.h"

namespace kftest {

inline Bytes ReadDerFile(const std::string& name) {
    std::ifstream in(std::string(KF_DER_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A decoded object, released on every path.
class Decoded {
public:
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { kf::ASN_FreeObject(object_); }

    // decode runs X509_DecodeObject over the bytes; *consumed receives the length decoded.
    u32 decode(u32 structType, const Bytes& der, u32 flags = DECODE_NOCOPY,
                   u32* consumed = nullptr) {
        return decode(structType, der.data(), static_cast<u32>(der.size()), flags, consumed);
    }
    u32 decode(u32 structType, const u8* der, u32 len, u32 flags,
                   u32* consumed = nullptr) {
        kf::ASN_FreeObject(object_);
        object_ = reinterpret_cast<void*>(1);   // must be cleared by the call
        u32 rc = kf::X509_DecodeObject(KF_ENCODING_DER, structType, der, &len, flags, &object_);
        if (consumed != nullptr) *consumed = len;
        return rc;
    }
    template <class T>
    const T& as() const { return *static_cast<const T*>(object_); }
    const u8* bytes() const { return static_cast<const u8*>(object_); }
    void* get() const { return object_; }

private:
    void* object_ = nullptr;
};

// Encode runs X509_EncodeObject with a size query first, then into a buffer of that size.
inline u32 Encode(u32 structType, const void* record, Bytes& out) {
    u32 len = 0;
    u32 rc = kf::X509_EncodeObject(KF_ENCODING_DER, structType, record, nullptr, &len);
    if (rc != 0) return rc;
    out.assign(len, 0xCC);
    u32 got = len;
    rc = kf::X509_EncodeObject(KF_ENCODING_DER, structType, record, out.data(), &got);
    EXPECT_EQ(got, len);
    return rc;
}

// V copies a record field: a pointer in a 4-byte packed record may sit at an address that a
// reference to it (as EXPECT_EQ takes) must not be bound to.
template <class T>
T V(T value) {
    return value;
}

inline Bytes BlobBytes(const DerBlob& b) { return Bytes(b.data, b.data + b.length); }
inline std::string BlobText(const DerBlob& b) {
    return std::string(reinterpret_cast<const char*>(b.data), b.length);
}
inline DerBlob BlobOf(const Bytes& b) { return DerBlob{static_cast<u32>(b.size()), b.data()}; }

}  // namespace kftest
