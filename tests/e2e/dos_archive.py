#!/usr/bin/env python3
"""Writes small archives the way DOS-era tools did, for the tests.

Usage: dos_archive.py OUT SPEC...
OUT ends in .zip, .lzh or .arj. Each SPEC is one member, "key=value" fields
joined by ",": name=HEX (the stored name bytes), data=HEX (the content),
method= (zip: store, shrink, reduce, implode; lzh: lh0, or lh1 for a header
naming lh1 over stored bytes), host= (zip: dos or unix; arj: the host OS number),
utf8=1 (zip: the UTF-8 flag), attr=HEX (the DOS attribute byte; arj: the
file access mode field, a Unix mode for a Unix host), time=
YYYYMMDDhhmmss (even seconds) or 0 (no date), damage=1 (a content byte
flipped after the CRC was taken), type=dir (arj: a directory entry),
pathsym=1 (arj: "\\" stored as "/" with the flag that says so), unixtime=N
(arj: the date field as seconds since 1970, as Unix hosts store it).
ARJ members are stored, from an MS-DOS host unless host= says otherwise.
Only literal codes are written: the point is the container and the method's
bit stream, not the compression.
"""
import struct
import sys
import zlib


class Bits:
    """An LSB-first bit writer."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def shrink(data):
    bits = Bits()
    for b in data:
        bits.put(b, 9)
    return bits.done()


def reduce(data):
    bits = Bits()
    for _ in range(256):
        bits.put(0, 6)  # every follower set empty: literals are 8 bits
    for b in data:
        bits.put(b, 8)
        if b == 0x90:
            bits.put(0, 8)  # an escaped DLE
    return bits.done()


def implode(data):
    # Length and distance trees: 64 codes of 6 bits each, 16 per byte.
    tree = bytes([3]) + bytes([0xF5] * 4)
    bits = Bits()
    for b in data:
        bits.put(1, 1)
        bits.put(b, 8)
    return tree + tree + bits.done()


ZIP_METHODS = {"store": (0, lambda d: d), "shrink": (1, shrink), "reduce": (2, reduce),
               "implode": (6, implode)}


def dos_stamp(text):
    if text == "0":
        return 0, 0
    y, mo, d = int(text[0:4]), int(text[4:6]), int(text[6:8])
    h, mi, s = int(text[8:10]), int(text[10:12]), int(text[12:14])
    return (h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d


def damaged(packed, spec):
    if spec.get("damage") != "1":
        return packed
    middle = len(packed) // 2
    return packed[:middle] + bytes([packed[middle] ^ 0x55]) + packed[middle + 1:]


def write_zip(specs):
    body = bytearray()
    central = bytearray()
    for spec in specs:
        name = bytes.fromhex(spec["name"])
        data = bytes.fromhex(spec.get("data", ""))
        method, encode = ZIP_METHODS[spec.get("method", "store")]
        packed = damaged(encode(data), spec)
        crc = zlib.crc32(data)
        flags = 0x800 if spec.get("utf8") == "1" else 0
        host = 3 if spec.get("host") == "unix" else 0
        attr = int(spec.get("attr", "20"), 16)
        tim, dat = dos_stamp(spec.get("time", "19950615123456"))
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, tim, dat, crc,
                            len(packed), len(data), len(name), 0) + name + packed
        external = attr | ((0o100644 << 16) if host == 3 else 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (host << 8) | 20, 20, flags,
                               method, tim, dat, crc, len(packed), len(data), len(name), 0, 0, 0,
                               0, external, offset) + name
    start = len(body)
    body += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(specs), len(specs),
                                  len(central), start, 0)
    return bytes(body)


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def write_lzh(specs):
    out = bytearray()
    for spec in specs:
        name = bytes.fromhex(spec["name"])
        data = bytes.fromhex(spec.get("data", ""))
        packed = damaged(data, spec)
        tim, dat = dos_stamp(spec.get("time", "19950615123456"))
        attr = int(spec.get("attr", "20"), 16)
        method = spec.get("method", "lh0").encode()
        rest = (b"-" + method + b"-" + struct.pack("<IIHHBBB", len(packed), len(data), tim, dat, attr, 0,
                                       len(name)) + name + struct.pack("<H", crc16(data)))
        out += bytes([len(rest), sum(rest) & 0xFF]) + rest + packed
    return bytes(out + b"\0")


def arj_header(fields, name, comment=b""):
    basic = fields + name + b"\0" + comment + b"\0"
    return (struct.pack("<HH", 0xEA60, len(basic)) + basic +
            struct.pack("<IH", zlib.crc32(basic), 0))


def write_arj(specs):
    # Basic header fields: first_hdr_size, versions, host 0 (MS-DOS), flags,
    # then per kind: main header (file type 2) or a stored member.
    out = bytearray(arj_header(struct.pack("<BBBBBBBBIIIIHHBB", 30, 6, 1, 0, 0, 0, 2, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0), b"DOS.ARJ"))
    for spec in specs:
        name = bytes.fromhex(spec["name"])
        data = bytes.fromhex(spec.get("data", ""))
        packed = damaged(data, spec)
        tim, dat = dos_stamp(spec.get("time", "19950615123456"))
        file_type = 3 if spec.get("type") == "dir" else 0
        attr = int(spec.get("attr", "10" if file_type == 3 else "20"), 16)
        flags = 0
        if spec.get("pathsym") == "1":  # as DOS ARJ 2 stores paths: "/" and a flag
            name, flags = name.replace(b"\\", b"/"), 0x10
        spec_pos = max(name.rfind(b"\\"), name.rfind(b"/")) + 1
        min_version = 3 if file_type == 3 else 1
        host = int(spec.get("host", "0"))
        stamp = int(spec["unixtime"]) if "unixtime" in spec else (dat << 16) | tim
        out += arj_header(struct.pack("<BBBBBBBBIIIIHHBB", 30, 6, min_version, host, flags, 0,
                                      file_type, 0, stamp, len(packed), len(data),
                                      zlib.crc32(data), spec_pos, attr, 0, 0), name)
        out += packed
    return bytes(out + struct.pack("<HH", 0xEA60, 0))


def main():
    out = sys.argv[1]
    specs = [dict(field.split("=", 1) for field in arg.split(",")) for arg in sys.argv[2:]]
    writers = {".lzh": write_lzh, ".arj": write_arj}
    writer = writers.get(out.lower()[-4:], write_zip)
    with open(out, "wb") as f:
        f.write(writer(specs))


if __name__ == "__main__":
    main()
