// The Crypto++ certificate walk of the DER and certificate benchmarks.
#include "cryptopp_cert.h"

#include <crypto++/asn.h>
#include <crypto++/filters.h>

namespace kfbench {
namespace {

using namespace CryptoPP;

// Walks an X.509 certificate with Crypto++ decoders nested like the encoding itself. Each decoder
// draws on its parent's bytes, so fields must be read in certificate order, and MessageEnd throws
// when a definite-length value has bytes left, which is why unwanted parts are still decoded or
// skipped. Cryptopp_WalkCert calls the read helpers in that order, and its walk options decide
// what is decoded and stored.
void readAlgorithm(BufferedTransformation& in, bool decode) {
    BERSequenceDecoder alg(in);
    if (decode) {
        OID oid;
        oid.BERDecode(alg);
        // Absent parameters are accepted as well as NULL; anything else throws.
        if (!alg.EndReached()) BERDecodeNull(alg);
    } else {
        alg.SkipAll();
    }
    alg.MessageEnd();
}

// Name ::= SEQUENCE OF SET OF SEQUENCE { OID, string }: each value's bytes kept, or the whole
// name skipped when texts is null.
void readName(BufferedTransformation& in, std::string* texts) {
    BERSequenceDecoder name(in);
    if (texts == nullptr) {
        name.SkipAll();
        name.MessageEnd();
        return;
    }
    for (int i = 0; !name.EndReached(); ++i) {
        BERSetDecoder rdn(name);
        BERSequenceDecoder attr(rdn);
        OID type;
        type.BERDecode(attr);
        byte tag = 0;
        // BERDecodeTextString insists on the tag it is told to expect, so passing back the peeked
        // one accepts any string type, such as PrintableString or UTF8String.
        attr.Peek(tag);
        SecByteBlock value;
        BERDecodeTextString(attr, value, tag);
        // texts must point to at least 13 strings; a 14th value is decoded to move past it, then
        // dropped.
        if (i < 13) texts[i].assign(reinterpret_cast<const char*>(value.data()), value.size());
        attr.MessageEnd();
        rdn.MessageEnd();
    }
    name.MessageEnd();
}

// SEQUENCE { SEQUENCE { [0] { [0] { [6] URL } } } }
void readCrlUrl(const SecByteBlock& value, std::string& url) {
    ArraySource v(value.data(), value.size(), true);
    BERSequenceDecoder points(v);
    BERSequenceDecoder point(points);
    BERGeneralDecoder name(point, 0xA0);
    BERGeneralDecoder full(name, 0xA0);
    SecByteBlock text;
    BERDecodeTextString(full, text, 0x86);
    url.assign(reinterpret_cast<const char*>(text.data()), text.size());
    // Only the first URL is kept: the skips here and below pass over further names, the point's
    // other fields and further points.
    full.SkipAll();
    full.MessageEnd();
    name.MessageEnd();
    point.SkipAll();
    point.MessageEnd();
    points.SkipAll();
    points.MessageEnd();
}

void readExtensions(BERSequenceDecoder& tbs, std::string* crlUrl) {
    byte next = 0;
    if (tbs.EndReached() || !tbs.Peek(next) || next != 0xA3) return;
    BERGeneralDecoder wrapper(tbs, 0xA3);
    BERSequenceDecoder exts(wrapper);
    const OID cdp = OID(2) + 5 + 29 + 31;
    SecByteBlock value;
    while (!exts.EndReached()) {
        BERSequenceDecoder ext(exts);
        OID id;
        id.BERDecode(ext);
        // The critical flag is optional; when present it is three bytes, 01 01 FF for true, and is
        // dropped.
        if (ext.Peek(next) && next == BOOLEAN) {
            byte header[3];
            ext.Get(header, sizeof header);
        }
        BERDecodeOctetString(ext, value);
        ext.MessageEnd();
        if (crlUrl != nullptr && id == cdp) readCrlUrl(value, *crlUrl);
    }
    exts.MessageEnd();
    wrapper.MessageEnd();
}

}  // namespace

void Cryptopp_WalkCert(const std::vector<unsigned char>& cert, const CryptoppCertWalk& walk) {
    ArraySource src(cert.data(), cert.size(), true);
    BERSequenceDecoder certSeq(src);
    BERSequenceDecoder tbs(certSeq);
    byte next = 0;
    // A version 1 certificate omits this field, so its tag is peeked at first; version 3 is
    // encoded as 2, the highest value accepted.
    if (tbs.Peek(next) && next == 0xA0) {
        BERGeneralDecoder version(tbs, 0xA0);
        word32 v = 0;
        BERDecodeUnsigned<word32>(version, v, INTEGER, 0, 2);
        version.MessageEnd();
    }
    Integer serial;
    serial.BERDecode(tbs);
    readAlgorithm(tbs, walk.decodeAlgorithms);
    readName(tbs, walk.issuer);
    SecByteBlock time;
    {
        BERSequenceDecoder validity(tbs);
        BERDecodeTextString(validity, time, UTC_TIME);
        BERDecodeTextString(validity, time, UTC_TIME);
        validity.MessageEnd();
    }
    readName(tbs, walk.subject);
    unsigned int unused = 0;
    {
        BERSequenceDecoder spki(tbs);
        readAlgorithm(spki, walk.decodeAlgorithms);
        SecByteBlock key;
        BERDecodeBitString(spki, key, unused);
        spki.MessageEnd();
        if (walk.modulus != nullptr) {
            ArraySource keySrc(key.data(), key.size(), true);
            BERSequenceDecoder rsa(keySrc);
            walk.modulus->BERDecode(rsa);
            // The exponent is not kept, but rsa.MessageEnd would throw if it stayed unread.
            Integer e;
            e.BERDecode(rsa);
            rsa.MessageEnd();
        }
    }
    readExtensions(tbs, walk.crlUrl);
    tbs.MessageEnd();
    // certSeq still has the signature fields unread here; its destructor swallows the resulting
    // decode error, so the early return does not throw.
    if (!walk.signature) return;
    readAlgorithm(certSeq, walk.decodeAlgorithms);
    SecByteBlock sig;
    BERDecodeBitString(certSeq, sig, unused);
    certSeq.MessageEnd();
}

}  // namespace kfbench
