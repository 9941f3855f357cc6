// The schema codec on small structures: the layouts of decoded objects, the encoder's rules for
// absent, default and tagged members, and malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "der_records.h"
#include "fixture_util.h"
#include "schema_walk.h"

namespace {

using kftest::Bytes;
using kftest::Decoded;
using kftest::FromHex;
using kftest::ToHex;
using namespace kf;

// The node stays owned by the static table. An unknown type gives a null pointer, because
// Schema_Find answers -1 for it.
const AsnNode* nodeOf(u32 structType) {
    int row = Schema_Find(structType);
    return row < 0 ? nullptr : &SCHEMA_TABLE[row].node;
}

// Extra bytes a decoded object needs beyond its record (the first, size-only pass).
u32 extraNeeded(u32 structType, const Bytes& der, u32 flags) {
    u32 len = static_cast<u32>(der.size()), extra = 0;
    // Both output pointers are null, so this pass writes no record and reports the extra size
    // alone. The caller adds the record's own size.
    EXPECT_EQ(ASN_DecodeObject(nodeOf(structType), der.data(), &len, flags, nullptr, nullptr, &extra), 0u);
    return extra;
}

// EXPECT_EQ is used because a fatal ASSERT cannot return from a function with a result. After a
// failed size query the returned bytes are empty, and the caller's comparison fails too.
Bytes encodeOrFail(u32 structType, const void* record) {
    Bytes out;
    EXPECT_EQ(kftest::Encode(structType, record, out), 0u);
    return out;
}

TEST(SchemaTable, ThirtyFiveRowsInOrder) {
    const u32 order[] = {0x01, 0x02, 0x66, 0x74, 0x03, 0x67, 0x04, 0x13, 0x2B, 0x0C, 0x64, 0x65,
                         0x0F, 0x09, 0x1F, 0x20, 0x1C, 0x05, 0x07, 0x23, 0x24, 0x68, 0x69, 0x30,
                         0x70, 0x6A, 0x6C, 0x6D, 0x6E, 0x71, 0x72, 0x6F, 0x73, 0xC9, 0xCA};
    // A row added to the table without an entry in order stops the build here.
    static_assert(sizeof order / sizeof order[0] == SCHEMA_ROWS);
    for (u32 i = 0; i < SCHEMA_ROWS; ++i) {
        EXPECT_EQ(SCHEMA_TABLE[i].structType, order[i]);
        // Finding each type at its own index also proves that no type occurs twice, since a lookup
        // can give just one row for it.
        EXPECT_EQ(Schema_Find(order[i]), static_cast<int>(i));
        const AsnNode& top = SCHEMA_TABLE[i].node;
        EXPECT_EQ(top.flags, 0u) << top.name;
        // Row 0x1C is the one type whose top node is handled by a codec. The others are described
        // by their members.
        EXPECT_EQ(top.codec != nullptr, order[i] == 0x1C) << top.name;
    }
    EXPECT_EQ(Schema_Find(0x06), -1);
}

// The size of the value form a codec writes.
u32 valueSize(const DerCodec* codec) {
    // The pointer difference is the codec's index, so codec must point into DER_CODECS. A codec
    // with another value form needs its own case here, or it is measured as a blob.
    switch (codec - DER_CODECS) {
    case CODEC_OBJECT_ID: return SZ_OID;
    case CODEC_UTC_TIME:
    case CODEC_GENERAL_TIME: return SZ_TIME;
    case CODEC_BOOL:
    case CODEC_NULL:
    case CODEC_UINT: return SZ_U32;
    case CODEC_BIT_STRING: return SZ_BITS;
    default: return SZ_BLOB;
    }
}

// Every value a decoder writes lies inside the record that holds it (the bound the decoder
// relies on), checked over every node of every struct type.
void checkFits(const AsnNode& node, u32 room, const std::string& path) {
    // room is the number of bytes from the node's start to the end of the record that holds it.
    // The path names the failing node in the message.
    std::string here = path + "/" + node.name;
    switch (Node_Kind(node)) {
    case NodeKind::Choice:
    case NodeKind::Case:
        EXPECT_LE(node.size, room) << here;
        // The selector takes the first 4 bytes. The alternatives share the space after it, so each
        // one gets the same room and no offset is added up.
        for (u32 i = 0; i < node.count; ++i) checkFits(node.members[i], room - 4, here);
        break;
    case NodeKind::SequenceOf:
        EXPECT_LE(SZ_ARRAY, room) << here;
        // Items live in an array of their own, not in the parent record, so the room starts again
        // at one item's size rounded up to 4.
        checkFits(node.members[0], Align4(node.members[0].size), here);
        break;
    case NodeKind::Sequence: {
        EXPECT_LE(node.size, room) << here;
        u32 offset = 0;
        for (u32 i = 0; i < node.count; ++i) {
            // If the offset ever passed room, this unsigned difference would wrap to a huge value
            // and hide the error in the member. One of the two size checks of this case then fails
            // instead.
            checkFits(node.members[i], room - offset, here);
            offset += Align4(node.members[i].size);
        }
        EXPECT_LE(offset, node.size) << here;
        break;
    }
    case NodeKind::Whole:
    case NodeKind::Primitive:
        // This must be fatal, because valueSize does pointer arithmetic on the codec. It leaves
        // just this node's call, and the walk goes on with the siblings.
        ASSERT_NE(node.codec, nullptr) << here;
        EXPECT_LE(valueSize(node.codec), room) << here;
        break;
    }
}

TEST(SchemaTable, EveryValueFitsItsRecord) {
    for (const SchemaRow& row : SCHEMA_TABLE) checkFits(row.node, row.node.size, "");
}

TEST(SchemaDecode, RsaPublicKeyLayout) {
    Bytes der = FromHex("300c020500c10203040203010001");
    Decoded d;
    u32 consumed = 0;
    ASSERT_EQ(d.decode(KF_STRUCT_RSA_PUBLIC_KEY, der, DECODE_NOCOPY, &consumed), 0u);
    EXPECT_EQ(consumed, 14u);
    EXPECT_EQ(extraNeeded(KF_STRUCT_RSA_PUBLIC_KEY, der, DECODE_NOCOPY), 0u);
    const auto& key = d.as<RsaPubKeyRec>();
    // The INTEGER has 5 content octets, but its leading 00 merely keeps the number positive and is
    // not part of the blob, which leaves 4.
    EXPECT_EQ(key.modulus.length, 4u);
    EXPECT_EQ(kftest::V(key.modulus.data), der.data() + 5);   // the byte C1 in the input
    EXPECT_EQ(key.pubExp.length, 3u);
    // The modulus element ends at offset 2 + 2 + 5 = 9, and the exponent's own header takes 2
    // more, which gives 11.
    EXPECT_EQ(kftest::V(key.pubExp.data), der.data() + 11);

    // Copied: the modulus at the record's end, the exponent 4 bytes further (16 and 20 when
    // P = 4), 8 extra bytes in all.
    ASSERT_EQ(d.decode(KF_STRUCT_RSA_PUBLIC_KEY, der, 0), 0u);
    // The blobs take 4 and 3 bytes, each rounded up to a multiple of 4: 4 + 4 = 8.
    EXPECT_EQ(extraNeeded(KF_STRUCT_RSA_PUBLIC_KEY, der, 0), 8u);
    // The second decode freed the first object, so key must not be used from here on and a new
    // reference is taken.
    const auto& copy = d.as<RsaPubKeyRec>();
    EXPECT_EQ(kftest::V(copy.modulus.data), d.bytes() + SZ_RSA_PUB_KEY);
    EXPECT_EQ(kftest::V(copy.pubExp.data), d.bytes() + SZ_RSA_PUB_KEY + 4);
    EXPECT_EQ(ToHex(kftest::BlobBytes(copy.modulus)), "c1020304");
    EXPECT_EQ(ToHex(kftest::BlobBytes(copy.pubExp)), "010001");
    if (P == 4) {
        EXPECT_EQ(SZ_RSA_PUB_KEY, 16u);
    }
}

TEST(SchemaDecode, NameLayout) {
    // C (PrintableString "CN") and CN (TeletexString "Test"), one attribute per RDN.
    Bytes der = FromHex("301c" "310b300906035504061302434e" "310d300b0603550403140454657374");
    // The size check guards the hand-written hex, since the offsets tested below depend on it.
    ASSERT_EQ(der.size(), 30u);
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_NAME, der), 0u);
    const u8* base = d.bytes();
    // Space is handed out depth first: the array of both RDNs, then the first RDN's attribute with
    // its OID text, then the same for the second.
    const u32 rdns = SZ_ARRAY;                       // 8 when P = 4
    const u32 attr1 = rdns + 2 * SZ_ARRAY;           // 24
    const u32 text1 = attr1 + SZ_RDN_ATTR;           // 40
    const u32 attr2 = text1 + 8;                     // 48
    const u32 text2 = attr2 + SZ_RDN_ATTR;           // 64
    const u32 total = text2 + 8;                     // 72
    // The attribute values add nothing to the total, because under DECODE_NOCOPY they stay in the
    // input.
    EXPECT_EQ(SZ_ARRAY + extraNeeded(KF_STRUCT_NAME, der, DECODE_NOCOPY), total);
    if (P == 4) {
        EXPECT_EQ(total, 72u);
    }
    const auto& name = d.as<DerArray>();
    ASSERT_EQ(name.count, 2u);
    EXPECT_EQ(kftest::V(name.items), base + rdns);
    const auto* rdn = static_cast<const DerArray*>(name.items);
    EXPECT_EQ(rdn[0].count, 1u);
    EXPECT_EQ(kftest::V(rdn[0].items), base + attr1);
    EXPECT_EQ(rdn[1].count, 1u);
    EXPECT_EQ(kftest::V(rdn[1].items), base + attr2);
    const auto& a1 = *static_cast<const RDNAttrRec*>(rdn[0].items);
    EXPECT_EQ(reinterpret_cast<const u8*>(a1.type), base + text1);
    EXPECT_STREQ(a1.type, "2.5.4.6");
    EXPECT_EQ(a1.value.selector, 5u);
    EXPECT_EQ(a1.value.value.length, 2u);
    // The value follows three 2-byte headers, the 5-byte OID element and its own 2-byte header: 6
    // + 5 + 2 = 13.
    EXPECT_EQ(kftest::V(a1.value.value.data), der.data() + 13);
    const auto& a2 = *static_cast<const RDNAttrRec*>(rdn[1].items);
    EXPECT_EQ(reinterpret_cast<const u8*>(a2.type), base + text2);
    EXPECT_STREQ(a2.type, "2.5.4.3");
    EXPECT_EQ(a2.value.selector, 4u);
    EXPECT_EQ(kftest::BlobText(a2.value.value), "Test");
    // The second RDN starts at offset 15. Two headers, the OID element and the value's header take
    // 4 + 5 + 2 = 11 bytes, which gives 26.
    EXPECT_EQ(kftest::V(a2.value.value.data), der.data() + 26);
}

TEST(SchemaDecode, NameValueSelectors) {
    // PrintableString, TeletexString and IA5String values: selectors 5, 4 and 7, bytes unchanged.
    Bytes der = FromHex("3027" "310b300906035504061302434e" "310c300a06035504031403616263"
                        "310a30080603550407160178");
    ASSERT_EQ(der.size(), 41u);
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_NAME, der), 0u);
    const auto& name = d.as<DerArray>();
    ASSERT_EQ(name.count, 3u);
    // The tags in the input are 13, 14 and 16, in that order.
    const u32 want[3] = {5, 4, 7};
    const char* text[3] = {"CN", "abc", "x"};
    for (u32 i = 0; i < 3; ++i) {
        const auto& rdn = static_cast<const DerArray*>(name.items)[i];
        const auto& attr = *static_cast<const RDNAttrRec*>(rdn.items);
        EXPECT_EQ(attr.value.selector, want[i]);
        EXPECT_EQ(kftest::BlobText(attr.value.value), text[i]);
    }
    // The record keeps no tag for the value, so the selector alone must bring back the right
    // string type.
    Bytes again = encodeOrFail(KF_STRUCT_NAME, d.get());
    EXPECT_EQ(ToHex(again), ToHex(der));
}

TEST(SchemaEncode, DigestInfoKeepsNullParameters) {
    // RFC 8017 9.2, note 1: the DER prefixes of the MD5 and SHA-1 DigestInfo.
    Bytes hash(20, 0xAB), null = FromHex("0500");
    // The parameters blob holds a complete element, tag and length included, and is put into the
    // output as it stands.
    DigestRec rec = {{"1.3.14.3.2.26", kftest::BlobOf(null)}, kftest::BlobOf(hash)};
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_DIGEST_INFO, &rec)),
              "3021300906052b0e03021a05000414" + ToHex(hash));
    Bytes md5(16, 0x11);
    rec = {{"1.2.840.113549.2.5", kftest::BlobOf(null)}, kftest::BlobOf(md5)};
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_DIGEST_INFO, &rec)),
              "3020300c06082a864886f70d020505000410" + ToHex(md5));
    // No parameters at all: the member is absent.
    rec = {{"1.2.840.113549.2.5", {0, nullptr}}, kftest::BlobOf(md5)};
    // Without the 2 bytes of NULL the inner length falls from 0c to 0a and the outer one from 20
    // to 1e. The 24 digits compared cover both lengths.
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_DIGEST_INFO, &rec)).substr(0, 24), "301e300a06082a864886f70d");
}

TEST(SchemaEncode, BasicConstraintsDefaultAndOptional) {
    const u8 three = 3;
    Constraints2Rec rec = {0, {1, &three}};
    // cA is 0, its default, so it is left out and the path length is the sole member: 02 01 03.
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_BASIC_CONSTRAINTS, &rec)), "3003020103");
    rec = {1, {0, nullptr}};
    // DER writes TRUE as FF, although the record holds 1. The blob of length 0 marks the path
    // length as absent.
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_BASIC_CONSTRAINTS, &rec)), "30030101ff");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_BASIC_CONSTRAINTS, FromHex("3000")), 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().cA, 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().pathLen.length, 0u);
    // The input needs a name here, because pathLen points into it after the decode. A temporary
    // would be gone by the time the blob is read.
    Bytes der = FromHex("30060101ff020103");
    ASSERT_EQ(d.decode(KF_STRUCT_BASIC_CONSTRAINTS, der), 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().cA, 1u);
    EXPECT_EQ(ToHex(kftest::BlobBytes(d.as<Constraints2Rec>().pathLen)), "03");
}

TEST(SchemaEncode, ExtensionCriticalIsDefaultFalse) {
    Bytes value = FromHex("3000");
    ExtensionRec ext = {"2.5.29.19", 0, kftest::BlobOf(value)};
    // The list refers to ext and does not copy it, so the later change of ext.critical shows in
    // the second encoding.
    DerArray list = {1, &ext};
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_EXTENSIONS, &list)), "300b30090603551d1304023000");
    ext.critical = 1;
    // The BOOLEAN 01 01 ff adds 3 bytes, which raises the inner length from 09 to 0c and the outer
    // from 0b to 0e.
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_EXTENSIONS, &list)), "300e300c0603551d130101ff04023000");
    Decoded d;
    // The input is a temporary, so the extension's value blob dangles after this line. The checks
    // below read just the flag and the OID text, which is held in the object.
    ASSERT_EQ(d.decode(KF_STRUCT_EXTENSIONS, FromHex("300b30090603551d1304023000")), 0u);
    const auto& items = d.as<DerArray>();
    ASSERT_EQ(items.count, 1u);
    EXPECT_EQ(static_cast<const ExtensionRec*>(items.items)->critical, 0u);
    EXPECT_STREQ(static_cast<const ExtensionRec*>(items.items)->extnID, "2.5.29.19");
}

// The returned record points into the byte arrays passed in. They must outlive each encoding, so
// callers pass named variables and no temporaries.
TBSCertRec minimalTbs(u32 version, const Bytes& serial, const Bytes& name, const Bytes& key,
                      const Bytes& extensions) {
    TBSCertRec t = {};
    t.version = version;
    t.serialNum = kftest::BlobOf(serial);
    t.signAlgId.algorithm = "1.2.840.113549.1.1.5";
    t.issuer = kftest::BlobOf(name);
    t.vilidity.notBefore = {2012, 3, 5, 7, 8, 9, 0};
    // 2049 is the last year that a two-digit UTCTime year can stand for under RFC 5280; 50 would
    // mean 1950.
    t.vilidity.notAfter = {2049, 12, 31, 23, 59, 59, 0};
    t.subject = kftest::BlobOf(name);
    t.pkInfo.algorithm.algorithm = "1.2.840.113549.1.1.1";
    t.pkInfo.publicKey = {static_cast<u32>(key.size()), key.data(), 0};
    t.extensions.whole = kftest::BlobOf(extensions);
    return t;
}

TEST(SchemaEncode, TbsCertVersionAndEmptyExtensions) {
    Bytes serial = FromHex("01"), name = FromHex("300c310a30080603550403130158");
    Bytes key = FromHex("3003020101");
    // Version 0 is the DEFAULT: no [0] element; an Extensions blob holding 30 00 is left out.
    TBSCertRec t = minimalTbs(0, serial, name, key, FromHex("3000"));
    Bytes v1 = encodeOrFail(KF_STRUCT_TBS_CERT, &t);
    // The serial number comes first, which shows that no version element precedes it.
    EXPECT_EQ(ToHex(kftest::Child(v1, 0)), "020101");
    EXPECT_EQ(kftest::Child(v1, 6).size(), 0u);   // six members: no version, no extensions
    t.version = 2;
    Bytes v3 = encodeOrFail(KF_STRUCT_TBS_CERT, &t);
    EXPECT_EQ(ToHex(kftest::Child(v3, 0)), "a003020102");
    // The version element a003020102 has 5 bytes. The outer length stays below 128 in both
    // encodings, so its header does not grow.
    EXPECT_EQ(v3.size(), v1.size() + 5);
    // The encodings decode back to the same versions (0 from the DEFAULT when absent).
    for (u32 type : {u32{KF_STRUCT_TBS_CERT}, u32{KF_STRUCT_TBS_CERT_EXT}}) {
        Decoded d;
        ASSERT_EQ(d.decode(type, v1), 0u);
        EXPECT_EQ(d.as<TBSCertRec>().version, 0u);
        ASSERT_EQ(d.decode(type, v3), 0u);
        EXPECT_EQ(d.as<TBSCertRec>().version, 2u);
        EXPECT_EQ(d.as<TBSCertRec>().vilidity.notAfter.year, 2049u);
    }
}

TEST(SchemaEncode, GeneralNameImplicitTags) {
    Bytes host = kftest::FromText("a.example");
    GeneralNameRec gn = {};
    gn.selector = 3;
    gn.text = kftest::BlobOf(host);
    Bytes der = encodeOrFail(KF_STRUCT_GENERAL_NAME, &gn);
    // The selector is the context tag number plus 1: selector 3 is [2], written as 82 in place of
    // the IA5String tag. The text has 9 bytes.
    EXPECT_EQ(ToHex(der), "8209" + ToHex(host));
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_GENERAL_NAME, der), 0u);
    EXPECT_EQ(d.as<GeneralNameRec>().selector, 3u);
    EXPECT_EQ(kftest::BlobText(d.as<GeneralNameRec>().text), "a.example");
    // Selectors 0 (not optional here) and 10 (past the alternatives) are refused.
    for (u32 bad : {0u, 10u}) {
        gn.selector = bad;
        DerArray alt = {1, &gn};
        Bytes out;
        EXPECT_EQ(kftest::Encode(KF_STRUCT_ALT_NAME, &alt, out), 56u) << bad;
    }
}

TEST(SchemaEncode, DirNameReplacesTheNameTag) {
    Bytes cn = kftest::FromText("X");
    RDNAttrRec attr = {"2.5.4.3", {5, kftest::BlobOf(cn)}};
    DerArray rdn = {1, &attr};
    GeneralNameRec gn = {};
    gn.selector = 5;
    gn.dirName = {1, &rdn};
    Bytes der = encodeOrFail(KF_STRUCT_GENERAL_NAME, &gn);
    // The Name alone would be 300c310a and so on. The implicit tag [4] takes the place of 30 and
    // keeps the constructed bit, giving a4, while length and content stay the same.
    EXPECT_EQ(ToHex(der), "a40c310a30080603550403130158");
}

TEST(SchemaDecode, DirNameWrappedNameIsRefused) {
    // A4 around a complete Name (30 ...) is not the RDN sequence the schema expects.
    Bytes der = FromHex("a40e300c310a30080603550403130158");
    Decoded d;
    // After A4 the schema expects the SET of an RDN, tag 31, but finds 30.
    EXPECT_EQ(d.decode(KF_STRUCT_GENERAL_NAME, der), 56u);
    // Decoded presets the pointer to a non-null value, so null here proves that the failing call
    // cleared it.
    EXPECT_EQ(d.get(), nullptr);
}

TEST(SchemaDecode, SubjectAltNameSelectors) {
    Bytes der = FromHex("3012" "8209612e6578616d706c65" "8105612e622e63");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_ALT_NAME, der), 0u);
    const auto& list = d.as<DerArray>();
    ASSERT_EQ(list.count, 2u);
    const auto* names = static_cast<const GeneralNameRec*>(list.items);
    // The tags 82 and 81 are [2] and [1], hence selectors 3 and 2, in the order of the input.
    EXPECT_EQ(names[0].selector, 3u);
    EXPECT_EQ(kftest::BlobText(names[0].text), "a.example");
    EXPECT_EQ(names[1].selector, 2u);
    EXPECT_EQ(kftest::BlobText(names[1].text), "a.b.c");
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_ALT_NAME, d.get())), ToHex(der));
}

TEST(SchemaDecode, CrlDistributionPointWithOneUri) {
    Bytes url = kftest::FromText("http://crl.example.com/ca.crl");
    // The URL has 29 bytes (1d). Each wrapper adds 2: 86 1d for the URI, a0 1f for the full name,
    // a0 21 for the distribution point field, 30 23 for the point and 30 25 for the list.
    Bytes der = FromHex("30253023a021a01f861d" + ToHex(url));
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_CRL_DIST_POINTS, der), 0u);
    const auto& points = d.as<DerArray>();
    ASSERT_EQ(points.count, 1u);
    const auto& dp = *static_cast<const CrlDistPointRec*>(points.items);
    // Selector 1 is the alternative [0], the full name, so names holds the list.
    EXPECT_EQ(dp.distPoint.selector, 1u);
    ASSERT_EQ(dp.distPoint.names.count, 1u);
    const auto& gn = *static_cast<const GeneralNameRec*>(dp.distPoint.names.items);
    EXPECT_EQ(gn.selector, 7u);
    EXPECT_EQ(ToHex(kftest::BlobBytes(gn.text)), ToHex(url));
    // The two absent members read as length 0 and count 0, and the encoder leaves them out again,
    // as the comparison at the end requires.
    EXPECT_EQ(dp.reasons.length, 0u);
    EXPECT_EQ(dp.cRLIssuer.count, 0u);
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_CRL_DIST_POINTS, d.get())), ToHex(der));
}

TEST(SchemaDecode, EmptyShortAndMalformedInput) {
    Decoded d;
    u32 consumed = 99;
    // No input: every struct type decodes to an all-zero record.
    for (const SchemaRow& row : SCHEMA_TABLE) {
        // A null input pointer gives 60 even with length 0, while a valid pointer with length 0
        // succeeds below.
        ASSERT_EQ(d.decode(row.structType, nullptr, 0, DECODE_NOCOPY, &consumed), 60u);
        u8 none = 0;
        ASSERT_EQ(d.decode(row.structType, &none, 0, DECODE_NOCOPY, &consumed), 0u);
        EXPECT_EQ(consumed, 0u);
        // node.size is the size of the whole record, so the comparison covers each byte of it,
        // padding included.
        Bytes zero(row.node.size, 0);
        EXPECT_EQ(std::memcmp(d.get(), zero.data(), zero.size()), 0) << row.node.name;
        // The single byte 00 is refused with 56 for every struct type, not with the 53 that the
        // cut-short key below gives.
        EXPECT_EQ(d.decode(row.structType, &none, 1, DECODE_NOCOPY), 56u);
        EXPECT_EQ(d.get(), nullptr);
    }
    // In the table, 53 stands for a header or length that cannot be read or is cut short, 56 for
    // input that does not fit the schema or an unknown type, and 52 for a bad OID.
    struct Case {
        u32 structType;
        const char* hex;
        u32 result;
    } cases[] = {
        {0x99, "3000", 56},                       // unknown struct type
        {KF_STRUCT_RSA_PUBLIC_KEY, "300c020500c102030402030100", 53},   // cut short
        {KF_STRUCT_RSA_PUBLIC_KEY, "3080020101020101", 53},             // indefinite length
        {KF_STRUCT_RSA_PUBLIC_KEY, "30840000000602010102010100", 53},   // four length octets
        {KF_STRUCT_RSA_PUBLIC_KEY, "3006040101020101", 56},             // wrong tag, mandatory
        {KF_STRUCT_RSA_PUBLIC_KEY, "3106020101020101", 56},             // SET for SEQUENCE
        {KF_STRUCT_ALT_NAME, "30058204616263", 56},                     // item overruns the list
        {KF_STRUCT_ALT_NAME, "3004820161" "00", 56},                    // one stray byte
        {KF_STRUCT_EXT_KEY_USAGE, "300306012a", 52},                    // a one-byte OID
        {KF_STRUCT_DIGEST_INFO, "300b300906052b0e03021a0500", 0},       // ends early: OK
    };
    for (const Case& c : cases) {
        Bytes der = FromHex(c.hex);
        EXPECT_EQ(d.decode(c.structType, der), c.result) << c.hex;
        // The object must be null exactly when the call fails. The one case with result 0 checks
        // the other direction.
        EXPECT_EQ(d.get() == nullptr, c.result != 0) << c.hex;
    }
    // Null arguments.
    u32 len = 2;
    // The preset value 1 shows that the pointer is cleared even when the call fails on a null
    // length argument.
    void* obj = reinterpret_cast<void*>(1);
    const u8 seq[2] = {0x30, 0};
    EXPECT_EQ(X509_DecodeObject(KF_ENCODING_DER, 0x13, seq, nullptr, 1, &obj), 60u);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(X509_DecodeObject(KF_ENCODING_DER, 0x13, seq, &len, 1, nullptr), 60u);
    EXPECT_EQ(X509_EncodeObject(KF_ENCODING_DER, 0x13, nullptr, nullptr, &len), 60u);
    // seq merely provides a non-null record pointer; the unknown struct type decides the result.
    EXPECT_EQ(X509_EncodeObject(KF_ENCODING_DER, 0x99, seq, nullptr, &len), 56u);
}

TEST(SchemaDecode, ShortSequenceLeavesTrailingMembersZero) {
    // A DigestInfo without its digest: the missing mandatory member stays zero.
    Bytes der = FromHex("300b300906052b0e03021a0500");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_DIGEST_INFO, der), 0u);
    EXPECT_STREQ(d.as<DigestRec>().hashAlgId.algorithm, "1.3.14.3.2.26");
    EXPECT_EQ(ToHex(kftest::BlobBytes(d.as<DigestRec>().hashAlgId.algparams)), "0500");
    // The input ends after the algorithm. Running out of elements is accepted at the end of a
    // SEQUENCE, unlike a wrong tag in the middle.
    EXPECT_EQ(d.as<DigestRec>().hashBlob.length, 0u);
    EXPECT_EQ(kftest::V(d.as<DigestRec>().hashBlob.data), nullptr);
}

TEST(SchemaDecode, NoCopyPointsIntoTheInput) {
    Bytes der = FromHex("300c020500c10203040203010001");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_RSA_PUBLIC_KEY, der), 0u);
    // Offset 6 is the second modulus byte, 02, after two headers, the 00 and C1. The change shows
    // through the record because the blob shares the input's memory.
    der[6] = 0x99;
    EXPECT_EQ(ToHex(kftest::BlobBytes(d.as<RsaPubKeyRec>().modulus)), "c1990304");
    // OID texts are always copied.
    Bytes digest = FromHex("300f300906052b0e03021a050004020102");
    ASSERT_EQ(d.decode(KF_STRUCT_DIGEST_INFO, digest), 0u);
    // Offset 8 is the third OID octet, 03, which stands for the arc 3. A text made from the
    // changed input would read 1.3.14.44.2.26.
    digest[8] = 0x2C;
    EXPECT_STREQ(d.as<DigestRec>().hashAlgId.algorithm, "1.3.14.3.2.26");
}

TEST(SchemaEncode, OutputBufferConventionAndNoOverrun) {
    Bytes hash(20, 0x5A), null = FromHex("0500");
    DigestRec rec = {{"1.3.14.3.2.26", kftest::BlobOf(null)}, kftest::BlobOf(hash)};
    u32 len = 0;
    ASSERT_EQ(X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_DIGEST_INFO, &rec, nullptr, &len), 0u);
    // The outer header takes 2 bytes, the algorithm 2 + 9 and the digest 2 + 20, in all 35.
    EXPECT_EQ(len, 35u);
    Bytes out(40, 0xEE);
    // One byte too few is enough for result 8, and the length is then set to the size needed.
    u32 small = 34;
    EXPECT_EQ(X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_DIGEST_INFO, &rec, out.data(), &small), 8u);
    EXPECT_EQ(small, 35u);
    EXPECT_EQ(out[0], 0xEE);   // nothing written
    u32 room = static_cast<u32>(out.size());
    EXPECT_EQ(X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_DIGEST_INFO, &rec, out.data(), &room), 0u);
    // On success the length falls from the room offered, 40, to the bytes written. The byte at
    // index 35 is the first one behind them and must keep its fill.
    EXPECT_EQ(room, 35u);
    EXPECT_EQ(out[35], 0xEE);
    // A SEQUENCE OF with items but no item pointer is refused.
    DerArray broken = {2, nullptr};
    EXPECT_EQ(X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_EXT_KEY_USAGE, &broken, nullptr, &len), 60u);
}

TEST(SchemaEncode, TbsCertListVersionIsAlwaysWritten) {
    // Version carries EXPLICIT without a context tag: written as a plain INTEGER (02 01 00 for 0)
    // and never matched on decoding, so a present version fails at SignAlgId.
    Bytes name = FromHex("3000");
    TBSCertListRec rec = {};
    rec.signAlgId.algorithm = "1.2.840.113549.1.1.5";
    rec.issuer = kftest::BlobOf(name);
    rec.thisUpdate = {2012, 3, 5, 7, 8, 9, 0};
    Bytes der = encodeOrFail(KF_STRUCT_TBS_CERT_LIST, &rec);
    // The first 4 hex digits are the outer tag and its one-byte length, so the version is read
    // from digit 4.
    EXPECT_EQ(ToHex(der).substr(4, 6), "020100");
    Decoded d;
    EXPECT_EQ(d.decode(KF_STRUCT_TBS_CERT_LIST, der), 56u);
}

TEST(SchemaEncode, OcspCaseAlternatives) {
    // CertStatus good is [0] IMPLICIT NULL: 80 00; revoked is [1] IMPLICIT with its members.
    CertStatusRec status = {};
    status.selector = 1;
    ResponseRec single = {};
    Bytes hash(20, 0x33), serial = FromHex("05");
    single.certID.hashAlgid.algorithm = "1.3.14.3.2.26";
    single.certID.issuerNameHash = kftest::BlobOf(hash);
    single.certID.issuerKeyHash = kftest::BlobOf(hash);
    single.certID.serialNum = kftest::BlobOf(serial);
    single.certStatus = status;
    single.thisUpdate = {2024, 1, 2, 3, 4, 5, 0};
    single.nextUpdate = {2024, 1, 9, 3, 4, 5, 0};
    Bytes der = encodeOrFail(KF_STRUCT_SINGLE_RESP, &single);
    // The search text includes 180f, the header of the thisUpdate time that follows, so that 8000
    // is matched in its place as the status.
    EXPECT_NE(ToHex(der).find("8000180f"), std::string::npos);
    single.certStatus.selector = 2;
    single.certStatus.revoked = {{2023, 12, 1, 0, 0, 0, 0}, 1};
    der = encodeOrFail(KF_STRUCT_SINGLE_RESP, &single);
    // a1 replaces the SEQUENCE tag. Its length 16 is 22 bytes: 17 for the time 20231201000000Z and
    // 5 for the reason, an INTEGER wrapped in the explicit tag a0.
    EXPECT_NE(ToHex(der).find("a116180f32303233313230313030303030305aa003020101"), std::string::npos);
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_SINGLE_RESP, der), 0u);
    EXPECT_EQ(d.as<ResponseRec>().certStatus.selector, 2u);
    EXPECT_EQ(d.as<ResponseRec>().certStatus.revoked.revokReason, 1u);
    EXPECT_EQ(d.as<ResponseRec>().nextUpdate.day, 9u);
    EXPECT_EQ(ToHex(encodeOrFail(KF_STRUCT_SINGLE_RESP, d.get())), ToHex(der));
}

}  // namespace
