#!/usr/bin/env bash
# Makes the certificate fixtures of the certificate tests with the openssl command-line tool.
# Run once; the outputs are committed (keys and signatures are random, so a new run gives new
# files). Usage: tests/data/cert/make-fixtures.sh   (writes next to itself)
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ext.cnf <<'CNF'
[req]
distinguished_name = dn
string_mask = utf8only
[dn]
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[wide_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection, 1.3.6.1.4.1.311.20.2.2
subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:alice@example.com, DNS:alice.example.com, email:alice@example.com
crlDistributionPoints = URI:http://crl.example.com/root.crl, URI:ldap://crl.example.com/root
authorityInfoAccess = caIssuers;URI:http://ca.example.com/root.cer, OCSP;URI:http://ocsp.example.com/
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = 1.2.3.4
[ou_ext]
keyUsage = digitalSignature
1.3.6.1.4.1.5315.100.5.1 = ASN1:IA5STRING:ABC
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
# Without -utf8 and with the default mask, bytes above 0x7F make a TeletexString of the bytes.
printf '[req]\ndistinguished_name = dn\nstring_mask = default\n[dn]\n' > gbk.cnf

# The issuer: RSA 2048, self-signed.
openssl req -new -x509 -newkey rsa:2048 -nodes -keyout ca.key -config ext.cnf \
  -subj "/C=CN/ST=Beijing/O=Fixture CA/CN=Fixture Root" -days 3650 -set_serial 1 \
  -extensions ca_ext -sha256 -out ca.pem
openssl x509 -in ca.pem -outform DER -out "$out/ca.der"

# A v3 RSA leaf with a wide set of extensions and UTF-8 name text.
openssl req -new -newkey rsa:1024 -nodes -keyout wide.key -config ext.cnf -utf8 \
  -subj "/C=CN/ST=北京/L=海淀/O=示例公司/OU=研发部/CN=张三/SN=Zhang/GN=San/title=Engineer/emailAddress=alice@example.com" \
  -out wide.csr
openssl x509 -req -in wide.csr -CA ca.pem -CAkey ca.key -set_serial 0x00a1b2c3d4e5f60718 -days 825 \
  -extfile ext.cnf -extensions wide_ext -sha1 -out wide.pem
openssl x509 -in wide.pem -outform DER -out "$out/rsa_wide.der"

# A v1 RSA certificate (no extensions) whose name values are GBK bytes in TeletexStrings.
gbk_cn=$(printf '李四' | iconv -f UTF-8 -t GBK)
gbk_o=$(printf '测试单位' | iconv -f UTF-8 -t GBK)
openssl req -new -newkey rsa:1024 -nodes -keyout v1.key -config gbk.cnf \
  -subj "/C=CN/O=${gbk_o}/CN=${gbk_cn}" -out v1.csr
openssl x509 -req -in v1.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -sha1 -out v1.pem
openssl x509 -in v1.pem -outform DER -out "$out/rsa_v1.der"

# A v3 EC (P-256) certificate, self-signed with ECDSA, without an OU but with the private OU
# text extension.
openssl req -new -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key \
  -config ext.cnf -subj "/C=CN/O=EC Fixture/CN=ec.example.com" -set_serial 0x7fffffff \
  -days 365 -extensions ou_ext -sha256 -out ec.pem
openssl x509 -in ec.pem -outform DER -out "$out/ec_ou.der"
cp ec.pem "$out/ec_ou.pem"
ls -l "$out"
