// schema_nodes.h - what the schema table files share: short flag names, codec pointers, node
// lists that several structures use, and the check of node sizes against the 32-bit image.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "der_records.h"
#include "der_schema.h"
#include "der_tags.h"

namespace kf::schema {

constexpr u16 CTX = NF_CONTEXT;
constexpr u16 EXP = NF_EXPLICIT;
constexpr u16 IMP = NF_IMPLICIT;
constexpr u16 OPT = NF_OPTIONAL;
constexpr u16 KEEP = NF_KEEP_EMPTY;
constexpr u16 DEF = NF_DEFAULT;
constexpr u16 SEQ_OF = COUNT_SEQUENCE_OF;

// The universal tags under the short names the table rows use.
constexpr u16 T_BOOLEAN = DER_TAG_BOOLEAN, T_INTEGER = DER_TAG_INTEGER;
constexpr u16 T_BIT_STRING = DER_TAG_BIT_STRING, T_OCTET_STRING = DER_TAG_OCTET_STRING;
constexpr u16 T_NULL = DER_TAG_NULL, T_OID = DER_TAG_OID, T_UTF8_STRING = DER_TAG_UTF8_STRING;
constexpr u16 T_NUMERIC_STRING = DER_TAG_NUMERIC_STRING;
constexpr u16 T_PRINTABLE_STRING = DER_TAG_PRINTABLE_STRING;
constexpr u16 T_TELETEX_STRING = DER_TAG_TELETEX_STRING;
constexpr u16 T_VIDEOTEX_STRING = DER_TAG_VIDEOTEX_STRING, T_IA5_STRING = DER_TAG_IA5_STRING;
constexpr u16 T_UTC_TIME = DER_TAG_UTC_TIME, T_GENERALIZED_TIME = DER_TAG_GENERALIZED_TIME;
constexpr u16 T_GRAPHIC_STRING = DER_TAG_GRAPHIC_STRING;
constexpr u16 T_VISIBLE_STRING = DER_TAG_VISIBLE_STRING;
constexpr u16 T_GENERAL_STRING = DER_TAG_GENERAL_STRING;
constexpr u16 T_UNIVERSAL_STRING = DER_TAG_UNIVERSAL_STRING, T_BMP_STRING = DER_TAG_BMP_STRING;
constexpr u16 T_SEQUENCE = DER_TAG_SEQUENCE, T_SET = DER_TAG_SET;
constexpr u16 T_ANY = TAG_WHOLE;                   // any complete element
constexpr u16 T_WHOLE_SEQUENCE = TAG_WHOLE | T_SEQUENCE;
constexpr u16 T_CHOICE = TAG_CHOICE, T_CASE = TAG_CASE;

constexpr const DerCodec* C_ANY = &DER_CODECS[CODEC_ANY];
constexpr const DerCodec* C_OID = &DER_CODECS[CODEC_OBJECT_ID];
constexpr const DerCodec* C_UTC_TIME = &DER_CODECS[CODEC_UTC_TIME];
constexpr const DerCodec* C_GENERAL_TIME = &DER_CODECS[CODEC_GENERAL_TIME];
constexpr const DerCodec* C_OCTETS = &DER_CODECS[CODEC_OCTETS];
constexpr const DerCodec* C_BOOL = &DER_CODECS[CODEC_BOOL];
constexpr const DerCodec* C_NULL = &DER_CODECS[CODEC_NULL];
constexpr const DerCodec* C_UINT = &DER_CODECS[CODEC_UINT];
constexpr const DerCodec* C_MULTIBYTE_UINT = &DER_CODECS[CODEC_MULTIBYTE_UINT];
constexpr const DerCodec* C_BIT_STRING = &DER_CODECS[CODEC_BIT_STRING];
constexpr const DerCodec* C_BMP_STRING = &DER_CODECS[CODEC_BMP_STRING];
constexpr const DerCodec* C_UTF8_STRING = &DER_CODECS[CODEC_UTF8_STRING];

// Node lists used by more than one structure (a SEQUENCE OF list is its one element node).
extern const AsnNode SIGN_ALG_ID_NODES[2];
extern const AsnNode PK_INFO_NODES[2];
extern const AsnNode VILIDITY_NODES[2];
extern const AsnNode EXTENSIONS_NODES[1];
extern const AsnNode DIR_NAME_NODES[1];
extern const AsnNode GENERAL_NAME_NODES[9];
extern const AsnNode ALT_NAME_NODES[1];
extern const AsnNode CERTS_NODES[1];
extern const AsnNode CRL_ENTRY_NODES[3];
extern const AsnNode CRL_ENTRYS_NODES[1];
extern const AsnNode CERT_ID_NODES[4];
extern const AsnNode RESPONDER_ID_NODES[3];
extern const AsnNode RESPONSE_NODES[5];

// Member lists of the top-level structures.
extern const AsnNode CERT_NODES[3];
extern const AsnNode TBS_CERT_NODES[10];
extern const AsnNode TBS_CERT_EXT_NODES[10];
extern const AsnNode TBS_CERT_SKIP_NODES[10];
extern const AsnNode TBS_CERT_LIST_NODES[7];
extern const AsnNode TBS_CERT_LIST_EXT_NODES[7];
extern const AsnNode TBS_CERT_REQ_NODES[4];
extern const AsnNode ATTRIBUTES_NODES[1];
extern const AsnNode RSA_PUB_KEY_NODES[2];
extern const AsnNode RSA_PRIVATE_KEY_NODES[9];
extern const AsnNode DIGEST_NODES[2];
extern const AsnNode CONSTRAINTS2_NODES[2];
extern const AsnNode CA_KEY_ID_NODES[3];
extern const AsnNode CA_KEY_ID2_NODES[3];
extern const AsnNode AUTH_INF_ACCES_NODES[1];
extern const AsnNode CRL_DIST_POINTS_NODES[1];
extern const AsnNode EXT_KEY_USAGE_NODES[1];
extern const AsnNode ECC_SIGN_NODES[2];
extern const AsnNode ECC_ENCED_NODES[4];
extern const AsnNode OCSP_RESP_NODES[2];
extern const AsnNode REQ_CERT_NODES[2];
extern const AsnNode TBS_OCSP_REQ_NODES[4];
extern const AsnNode TBS_OCSP_REQ_EXT_NODES[4];
extern const AsnNode OCSP_REQ_NODES[2];
extern const AsnNode TBS_OCSP_RESP_NODES[5];
extern const AsnNode TBS_OCSP_RESP_EXT_NODES[5];
extern const AsnNode OCSP_BASE_RESP_NODES[4];

constexpr u16 NodeSize(const AsnNode& node) { return node.size; }
constexpr u16 NodeSize(const SchemaRow& row) { return row.node.size; }

// SizesAre checks the sizes of a node list or of the schema table's top-level nodes against the
// 32-bit image's numbers (used when P = 4).
template <class Row, std::size_t N>
constexpr bool SizesAre(const Row (&rows)[N], std::initializer_list<u16> sizes) {
    if (sizes.size() != N) return false;
    size_t i = 0;
    for (u16 s : sizes)
        if (NodeSize(rows[i++]) != s) return false;
    return true;
}

// RecordFits checks that a SEQUENCE list's member sizes add up to its record size.
template <std::size_t N>
constexpr bool RecordFits(const AsnNode (&nodes)[N], u16 recordSize) {
    u32 sum = 0;
    for (const AsnNode& n : nodes) sum += Align4(n.size);
    return sum == recordSize;
}

}  // namespace kf::schema
