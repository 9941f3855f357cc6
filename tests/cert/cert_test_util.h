// cert_test_util.h - fixtures, output-buffer calls and a thread locale for the certificate tests.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "hex.h"
#include "kfprov.h"

namespace kftest {

inline Bytes ReadCertFile(const std::string& name) {
    std::ifstream in(std::string(KF_CERT_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Call runs an output-buffer call twice: a size query, then into a buffer of exactly that size.
// It checks that the two agree and returns the bytes (or the failing result in *rc).
template <class F>
Bytes Call(F&& f, u32* rc) {
    u32 len = 0;
    *rc = f(nullptr, &len);
    if (*rc != 0) return {};
    Bytes out(len + 1, 0xA5);
    u32 got = len;
    *rc = f(out.data(), &got);
    EXPECT_EQ(got, len);
    EXPECT_EQ(out[len], 0xA5) << "wrote past the reported length";
    out.resize(got);
    return out;
}

inline std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end()).c_str();   // up to the NUL
}

// The calling thread's LC_CTYPE for the life of the guard (the provider's code page).
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : loc_(::newlocale(LC_CTYPE_MASK, name, nullptr)) {
        if (loc_ != nullptr) old_ = ::uselocale(loc_);
    }
    ~ThreadLocale() {
        if (loc_ == nullptr) return;
        ::uselocale(old_);
        ::freelocale(loc_);
    }
    bool ok() const { return loc_ != nullptr; }

private:
    locale_t loc_ = nullptr;
    locale_t old_ = nullptr;
};

// Texts in GBK and UTF-8: 张三 and 研发部.
inline const std::string GBK_ZHANGSAN = "\xD5\xC5\xC8\xFD";
inline const std::string UTF8_ZHANGSAN = "\xE5\xBC\xA0\xE4\xB8\x89";

}  // namespace kftest

namespace kftest {

// Elements walks the elements inside the content of the element at der (any tag, short or long
// lengths); each element is returned whole. Fails the test on a malformed element.
inline std::vector<Bytes> Elements(const Bytes& der) {
    auto header = [](const Bytes& b, size_t at, size_t* hlen, size_t* clen) {
        if (at + 2 > b.size()) return false;
        size_t n = b[at + 1];
        *hlen = 2;
        if (n & 0x80) {
            size_t k = n & 0x7F;
            if (k == 0 || k > 3 || at + 2 + k > b.size()) return false;
            n = 0;
            for (size_t i = 0; i < k; ++i) n = (n << 8) | b[at + 2 + i];
            *hlen += k;
        }
        *clen = n;
        return at + *hlen + n <= b.size();
    };
    std::vector<Bytes> out;
    size_t h = 0, c = 0;
    if (!header(der, 0, &h, &c)) {
        ADD_FAILURE() << "bad element " << ToHex(der);
        return out;
    }
    for (size_t at = h; at < h + c;) {
        size_t eh = 0, ec = 0;
        if (!header(der, at, &eh, &ec)) {
            ADD_FAILURE() << "bad inner element at " << at;
            return out;
        }
        out.emplace_back(der.begin() + static_cast<long>(at),
                         der.begin() + static_cast<long>(at + eh + ec));
        at += eh + ec;
    }
    return out;
}

// Tlv writes one element with the minimal length octets.
inline Bytes Tlv(u8 tag, const Bytes& content) {
    Bytes out = {tag};
    if (content.size() >= 256) {
        out.push_back(0x82);
        out.push_back(static_cast<u8>(content.size() >> 8));
    } else if (content.size() >= 128) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<u8>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes Contents(const Bytes& element) {
    size_t h = 2;
    if (element.size() > 1 && (element[1] & 0x80)) h += element[1] & 0x7F;
    return Bytes(element.begin() + static_cast<long>(h), element.end());
}

}  // namespace kftest
