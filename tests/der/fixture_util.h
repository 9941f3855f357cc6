// fixture_util.h - walking the committed DER fixtures, and OpenSSL glue for the oracles.
#pragma once

#include <initializer_list>

#include "der_header.h"
#include "der_test_util.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <string>
#endif

namespace kftest {

// Child returns the i-th element inside the content of element (any tag); empty if missing.
inline Bytes Child(const Bytes& element, int index) {
    // The size test runs first, so an empty element yields an empty result and never reaches the
    // header read.
    u32 tag = 0, c = 0, h = 0;
    if (element.size() < 2 ||
        kf::DER_ReadHeaderIn(element.data(), static_cast<u32>(element.size()), &tag, &c, &h) != 0)
        return {};
    size_t pos = h, end = h + c;
    // pos walks from one sibling header to the next: in 3006020101020103 it goes 2, 5, 8, and 8
    // equals end, so index 2 gives an empty result. Content that claims to run past the buffer
    // gives an empty result as well.
    for (int i = 0; pos < end && end <= element.size(); ++i) {
        u32 ct = 0, cc = 0, ch = 0;
        if (kf::DER_ReadHeaderIn(element.data() + pos, static_cast<u32>(end - pos), &ct, &cc, &ch) != 0)
            return {};
        if (i == index) return Bytes(element.data() + pos, element.data() + pos + ch + cc);
        pos += ch + cc;
    }
    return {};
}

// A missing step yields empty bytes, which Child passes on, so a wrong path ends empty. An empty
// path returns the element itself.
inline Bytes Path(Bytes element, std::initializer_list<int> path) {
    for (int i : path) element = Child(element, i);
    return element;
}

inline Bytes Content(const Bytes& element) {
    u32 tag = 0, c = 0, h = 0;
    if (kf::DER_ReadHeaderIn(element.data(), static_cast<u32>(element.size()), &tag, &c, &h) != 0)
        return {};
    return Bytes(element.data() + h, element.data() + h + c);
}

// RoundTrip decodes der as the struct type and checks that encoding the record gives der back.
inline void RoundTrip(u32 structType, const Bytes& der, const char* what) {
    // Without DECODE_NOCOPY the blobs lie in the decoded object, with it they point into der. Both
    // kinds of record must encode to the same bytes.
    for (u32 flags : {u32{DECODE_NOCOPY}, u32{0}}) {
        Decoded d;
        u32 consumed = 0;
        ASSERT_EQ(d.decode(structType, der, flags, &consumed), 0u) << what;
        EXPECT_EQ(consumed, der.size()) << what;
        Bytes again;
        ASSERT_EQ(Encode(structType, d.get(), again), 0u) << what;
        EXPECT_EQ(ToHex(again), ToHex(der)) << what;
    }
}

#ifdef KF_HAVE_OPENSSL
// The last argument 1 asks for the dotted number form even where OpenSSL knows a name, which
// matches the OID texts in the records.
inline std::string OidText(const ASN1_OBJECT* obj) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, obj, 1);
    return text;
}
inline Bytes StringBytes(const ASN1_STRING* s) {
    return Bytes(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
}
// tm_year counts from 1900 and tm_mon from 0, so December 2049 arrives as 149 and 11.
inline void ExpectTime(const DateTime& dt, const ASN1_TIME* t) {
    struct tm tm = {};
    ASSERT_EQ(ASN1_TIME_to_tm(t, &tm), 1);
    EXPECT_EQ(dt.year, tm.tm_year + 1900);
    EXPECT_EQ(dt.month, tm.tm_mon + 1);
    EXPECT_EQ(dt.day, tm.tm_mday);
    EXPECT_EQ(dt.hour, tm.tm_hour);
    EXPECT_EQ(dt.minute, tm.tm_min);
    EXPECT_EQ(dt.second, tm.tm_sec);
}
#endif

}  // namespace kftest
