#!/usr/bin/env python3
"""Writes the seed corpora of the DER fuzz targets from the DER fixtures of the tests.

fuzz_x509_decode seeds are: byte 0 the struct type's row in the schema table, byte 1 the
flags (bit 0: DECODE_NOCOPY), then the DER. Run from the repository root; run once.
"""
import os

ROWS = [0x01, 0x02, 0x66, 0x74, 0x03, 0x67, 0x04, 0x13, 0x2B, 0x0C, 0x64, 0x65, 0x0F, 0x09,
        0x1F, 0x20, 0x1C, 0x05, 0x07, 0x23, 0x24, 0x68, 0x69, 0x30, 0x70, 0x6A, 0x6C, 0x6D,
        0x6E, 0x71, 0x72, 0x6F, 0x73, 0xC9, 0xCA]
FIXTURES = 'tests/data/der'


def header(b, at=0):
    n = b[at + 1]
    if n < 0x80:
        return 2, n
    k = n & 0x7F
    return 2 + k, int.from_bytes(b[at + 2:at + 2 + k], 'big')


def children(b):
    h, c = header(b)
    pos, out = h, []
    while pos < h + c:
        ch, cc = header(b, pos)
        out.append(b[pos:pos + ch + cc])
        pos += ch + cc
    return out


def content(b):
    h, c = header(b)
    return b[h:h + c]


def seed(name, struct_type, der, flags=1):
    path = os.path.join('fuzz/corpus/fuzz_x509_decode', name)
    with open(path, 'wb') as f:
        f.write(bytes([ROWS.index(struct_type), flags]) + der)


def main():
    os.makedirs('fuzz/corpus/fuzz_x509_decode', exist_ok=True)
    load = lambda n: open(os.path.join(FIXTURES, n), 'rb').read()
    for name in ('leaf', 'ca', 'v1'):
        cert = load(name + '.der')
        tbs = children(cert)[0]
        seed(name + '-cert', 0x01, cert)
        seed(name + '-tbs-02', 0x02, tbs, 0)
        seed(name + '-tbs-66', 0x66, tbs)
        seed(name + '-tbs-74', 0x74, tbs)
        kids = children(tbs)
        first = 1 if kids[0][0] == 0xA0 else 0
        seed(name + '-name', 0x07, kids[first + 2])
        seed(name + '-serial', 0x1C, kids[first])
        spki = kids[first + 5]
        seed(name + '-rsakey', 0x13, children(spki)[1][3:])
        if first:
            for i, ext in enumerate(children(content(kids[-1]))):
                value = content(children(ext)[-1])
                for t in (0x0C, 0x0F, 0x24, 0x23, 0x20, 0x09, 0x1F):
                    seed('%s-ext%d-%02x' % (name, i, t), t, value)
            seed(name + '-extensions', 0x05, content(kids[-1]))
    req = load('req.der')
    info = children(req)[0]
    seed('req', 0x01, req)
    seed('req-info', 0x04, info)
    attrs = children(info)[3]
    seed('req-attrs', 0x30, b'\x31' + attrs[1:])
    for name in ('crl_v1', 'crl_v2'):
        crl = load(name + '.der')
        tbs = children(crl)[0]
        seed(name, 0x01, crl)
        seed(name + '-tbs-03', 0x03, tbs)
        seed(name + '-tbs-67', 0x67, tbs, 0)
    entries = children(children(load('crl_v1.der'))[0])[4]
    seed('crl-entries', 0x69, entries)
    seed('crl-entry', 0x68, children(entries)[0])
    for name in ('ocsp_req', 'ocsp_req_signed'):
        req = load(name + '.der')
        tbs = children(req)[0]
        seed(name, 0x6E, req)
        seed(name + '-tbs-6c', 0x6C, tbs)
        seed(name + '-tbs-6d', 0x6D, tbs)
    one = children(children(children(load('ocsp_req.der'))[0])[0])[0]
    seed('ocsp-request', 0x6A, one)
    for name in ('ocsp_resp', 'ocsp_resp_unknown'):
        resp = load(name + '.der')
        seed(name, 0x70, resp)
        seed(name + '-int', 0x70, resp[:4] + b'\x02' + resp[5:])
        basic = content(children(children(children(resp)[1])[0])[1])
        seed(name + '-basic', 0x6F, basic)
        data = children(basic)[0]
        seed(name + '-data-71', 0x71, data)
        seed(name + '-data-72', 0x72, data)
        seed(name + '-single', 0x73, children(children(data)[2])[0])
    seed('digest', 0x65, bytes.fromhex('3021300906052b0e03021a05000414') + bytes(20))
    seed('general-name', 0x64, bytes.fromhex('a00a06032a0304a0030c0141'))
    seed('dirname', 0x64, bytes.fromhex('a40c310a30080603550403130158'))
    seed('ecc-sign', 0xC9, bytes.fromhex('3006020101020102'))
    seed('ecc-enced', 0xCA, bytes.fromhex('300c020101020102020103020104'))
    seed('rsa-private', 0x2B, bytes.fromhex('301b020100020101020101020101020101020101020101020101020101'))
    seed('name-bmp-utf8', 0x07, bytes.fromhex('301f' '310d300b06035504031e0400410042'
                                              '310e300c060355040a0c05e4b8ad4142'))

    os.makedirs('fuzz/corpus/fuzz_der_codecs', exist_ok=True)
    codec_seeds = [(0, '3003020105'), (1, '06092a864886f70d010105'), (2, '170d3530303130323033303430355a'),
                   (3, '180f32303132303330353037303830395a'), (4, '0403010203'), (5, '0101ff'),
                   (6, '0500'), (7, '020500ffffffff'), (8, '0203000080'), (9, '0303070f80'),
                   (10, '1e044e2d6587'), (11, '0c06e4b8ade69687'), (12, '20120305 07:08:09')]
    for i, hexval in codec_seeds:
        raw = hexval.encode() if i == 12 else bytes.fromhex(hexval)
        with open('fuzz/corpus/fuzz_der_codecs/seed%02d' % i, 'wb') as f:
            f.write(bytes([i]) + raw)

    os.makedirs('fuzz/corpus/fuzz_der_dump', exist_ok=True)
    for name in ('leaf', 'crl_v2', 'ocsp_resp', 'req'):
        with open('fuzz/corpus/fuzz_der_dump/' + name, 'wb') as f:
            f.write(load(name + '.der'))


if __name__ == '__main__':
    main()
