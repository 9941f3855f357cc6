#!/usr/bin/env bash
# Makes the DER fixtures of the DER engine tests with the openssl command-line tool. Run once;
# the outputs are committed (keys and serial numbers are random, so a new run gives new files).
# Usage: tests/data/der/make-fixtures.sh   (writes next to itself)
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ca.cnf <<'CNF'
[ca]
default_ca = fixture
[fixture]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:3
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = DNS:www.example.com, email:admin@example.com
crlDistributionPoints = URI:http://crl.example.com/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.com/
[crl_v2]
authorityKeyIdentifier = keyid
[req_ext]
subjectAltName = DNS:req.example.com
CNF
touch index.txt
echo 1000 > serial

# The CA: RSA 2048, self-signed, three extensions.
openssl req -new -newkey rsa:2048 -nodes -keyout ca.key -subj "/C=CN/O=Fixture CA/CN=Fixture Root" \
  -x509 -days 3650 -set_serial 1 -config ca.cnf -extensions ca_ext -out ca.pem
openssl x509 -in ca.pem -outform DER -out "$out/ca.der"

# A leaf with eight extensions (about 900 bytes), and a version 1 certificate.
openssl req -new -newkey rsa:1024 -nodes -keyout leaf.key -subj "/C=CN/O=Fixture/CN=www.example.com" \
  -out leaf.csr
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x00c0ffee01 -days 825 \
  -extfile ca.cnf -extensions leaf_ext -sha256 -out leaf.pem
openssl x509 -in leaf.pem -outform DER -out "$out/leaf.der"
openssl req -new -newkey rsa:1024 -nodes -keyout v1.key -subj "/CN=Version One" -out v1.csr
openssl x509 -req -in v1.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -sha1 -out v1.pem
openssl x509 -in v1.pem -outform DER -out "$out/v1.der"

# A certification request with an extension request attribute.
openssl req -new -key leaf.key -subj "/C=CN/O=Fixture/CN=req.example.com" -config ca.cnf \
  -reqexts req_ext -outform DER -out "$out/req.der"

# CRLs: version 1 (no extensions anywhere: one revoked certificate without a reason) and
# version 2 (a reason code on the leaf's entry, a CRL number and an authority key identifier).
openssl req -new -newkey rsa:1024 -nodes -keyout old.key -subj "/CN=Old" -out old.csr
openssl x509 -req -in old.csr -CA ca.pem -CAkey ca.key -set_serial 0x7f -days 30 -out old.pem
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -revoke old.pem
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -gencrl -crldays 30 -out crl1.pem
openssl crl -in crl1.pem -outform DER -out "$out/crl_v1.der"
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -revoke leaf.pem -crl_reason keyCompromise
echo 01 > crlnumber
sed -i 's/^serial = serial$/serial = serial\ncrlnumber = crlnumber/' ca.cnf
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -gencrl -crldays 30 \
  -crlexts crl_v2 -out crl2.pem
openssl crl -in crl2.pem -outform DER -out "$out/crl_v2.der"

# OCSP: an unsigned request with a nonce for the revoked leaf, a signed one for a certificate
# the responder does not know, and the two responses (no nextUpdate).
openssl ocsp -issuer ca.pem -cert leaf.pem -reqout "$out/ocsp_req.der"
openssl ocsp -issuer ca.pem -cert v1.pem -no_nonce -signer leaf.pem -signkey leaf.key \
  -reqout "$out/ocsp_req_signed.der"
openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem \
  -reqin "$out/ocsp_req.der" -respout "$out/ocsp_resp.der"
openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem \
  -reqin "$out/ocsp_req_signed.der" -respout "$out/ocsp_resp_unknown.der"
ls -l "$out"/*.der
