// cert_oids.h - the object identifiers the certificate toolkit writes and looks for, each
// defined once: key algorithms, extensions (RFC 5280 4.2.1), access methods, name forms and key
// purposes. The name attribute types live in the name table (names.cpp).
#pragma once

namespace kf {

// Subject public key algorithms.
constexpr const char* OID_RSA_ENCRYPTION = "1.2.840.113549.1.1.1";
constexpr const char* OID_EC_PUBLIC_KEY = "1.2.840.10045.2.1";

// Extensions.
constexpr const char* OID_SUBJECT_KEY_ID = "2.5.29.14";
constexpr const char* OID_KEY_USAGE = "2.5.29.15";
constexpr const char* OID_SUBJECT_ALT_NAME = "2.5.29.17";
constexpr const char* OID_BASIC_CONSTRAINTS = "2.5.29.19";
constexpr const char* OID_CRL_DIST_POINTS = "2.5.29.31";
constexpr const char* OID_AUTHORITY_KEY_ID = "2.5.29.35";
constexpr const char* OID_EXT_KEY_USAGE = "2.5.29.37";
constexpr const char* OID_AUTHORITY_INFO_ACCESS = "1.3.6.1.5.5.7.1.1";
constexpr const char* OID_TEMPLATE_NAME = "1.3.6.1.4.1.311.20.2";
constexpr const char* OID_OU_EXTENSION = "1.3.6.1.4.1.5315.100.5.1";

// The OCSP access method of the authority information access.
constexpr const char* OID_AD_OCSP = "1.3.6.1.5.5.7.48.1";

// otherName forms of a subject alternative name: the user principal name, the domain
// controller's GUID.
constexpr const char* OID_UPN = "1.3.6.1.4.1.311.20.2.3";
constexpr const char* OID_DC_GUID = "1.3.6.1.4.1.311.25.1";

// Extended key usage purposes.
constexpr const char* OID_KP_SERVER_AUTH = "1.3.6.1.5.5.7.3.1";
constexpr const char* OID_KP_CLIENT_AUTH = "1.3.6.1.5.5.7.3.2";
constexpr const char* OID_KP_CODE_SIGNING = "1.3.6.1.5.5.7.3.3";
constexpr const char* OID_KP_EMAIL_PROTECTION = "1.3.6.1.5.5.7.3.4";
constexpr const char* OID_KP_OCSP_SIGNING = "1.3.6.1.5.5.7.3.9";
constexpr const char* OID_KP_SMARTCARD_LOGON = "1.3.6.1.4.1.311.20.2.2";

}  // namespace kf
