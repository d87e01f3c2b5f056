#!/usr/bin/env python3
"""Writes the code page 932 table (table.txt beside this script) as glibc's iconv converts it.

Both converters of the program are held to this table: the desktop's, which is glibc's iconv,
and the browser's, built on the page's own Shift_JIS decoder. Rerun it by hand when glibc's CP932
changes on purpose:  python3 tests/platform/cp932/make_table.py
"""
import ctypes
import ctypes.util
import os
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
FAILED = ctypes.c_size_t(-1).value


def converter(to, frm):
    cd = libc.iconv_open(to, frm)
    if cd is None or cd == FAILED:
        sys.exit("glibc's iconv cannot convert from %s to %s" % (frm.decode(), to.decode()))

    def run(data):
        """Data converted whole, or None where iconv refuses any of it."""
        libc.iconv(cd, None, None, None, None)
        source = ctypes.create_string_buffer(data, len(data))
        target = ctypes.create_string_buffer(64)
        in_at, in_left = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_size_t(len(data))
        out_at, out_left = ctypes.c_char_p(ctypes.addressof(target)), ctypes.c_size_t(64)
        if libc.iconv(cd, ctypes.byref(in_at), ctypes.byref(in_left), ctypes.byref(out_at),
                      ctypes.byref(out_left)) == FAILED or in_left.value:
            return None
        if libc.iconv(cd, None, None, ctypes.byref(out_at), ctypes.byref(out_left)) == FAILED:
            return None
        return target.raw[:64 - out_left.value]
    return run


def main():
    decode = converter(b"UTF-8", b"CP932")
    encode = converter(b"CP932", b"UTF-8")
    decoded = {}  # bytes -> character, for every sequence of one or two bytes that forms one
    for first in range(256):
        one = decode(bytes([first]))
        if one is not None:
            decoded[bytes([first])] = one.decode()
            continue
        for second in range(256):
            two = decode(bytes([first, second]))
            if two is not None:
                decoded[bytes([first, second])] = two.decode()
    encoded = {}  # code point -> bytes, for every code point the code page holds
    for point in range(0x110000):
        if 0xD800 <= point <= 0xDFFF:
            continue
        out = encode(chr(point).encode())
        if out is not None:
            encoded[point] = out

    lines = []
    for code in sorted(decoded, key=lambda b: (len(b), b)):
        ch = decoded[code]
        assert len(ch) == 1, (code, ch)
        both = encoded.get(ord(ch)) == code
        lines.append((code.hex().upper(), ord(ch), "=" if both else "<"))
    for point, code in sorted(encoded.items()):
        if decoded.get(code) != chr(point):
            lines.append((code.hex().upper() or "-", point, ">"))
    lines.sort(key=lambda line: (line[1], line[0]))

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "table.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("# Code page 932 as glibc's iconv converts it, written by make_table.py.\n"
                  "# BYTES CODEPOINT WAY: '=' the bytes decode to the code point and it encodes to them;\n"
                  "# '<' the bytes decode to it, but it encodes to other bytes; '>' it encodes to the bytes\n"
                  "# ('-': to nothing), which decode to another. A single byte that is not listed decodes\n"
                  "# to U+FFFD, two bytes not listed together decode as each byte alone, and a code point\n"
                  "# that is not listed encodes to '?'.\n")
        for code, point, way in lines:
            out.write("%s U+%04X %s\n" % (code, point, way))


if __name__ == "__main__":
    main()
