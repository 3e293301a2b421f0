#!/usr/bin/python3
"""Writes the shipped glyph data table: .notdef, printable ASCII, GB2312.

Line form: NNNN=<code>,<glyph name>,<picture name>,<text>, GBK bytes, CR LF.
<code> is the character's code in the GBK code page as four hex digits.
The Unicode value behind each glyph name is taken from the GBK code page
(as the program's own conversion sees it), so the two GB2312 positions that
plain GB2312 decoders map elsewhere (A1A4, A1AA) agree with the drawing.

Usage: gen_glyph_table.py [output]   (default: program/tool/kq2012gdat.dat)
"""
import os
import sys


def glyph_entries():
    """(code, text bytes, unicode) for every glyph after .notdef."""
    for code in range(0x20, 0x7F):
        b = bytes([code])
        yield code, b, code
    for row in range(0xA1, 0xF8):
        for cell in range(0xA1, 0xFF):
            b = bytes([row, cell])
            try:
                b.decode("gb2312")
            except UnicodeDecodeError:
                continue
            ch = b.decode("gbk")
            yield (row << 8) | cell, b, ord(ch)


def table_lines():
    lines = [b"0000=0000,.notdef,,<nil>"]
    seen = set()
    for index, (code, text, uni) in enumerate(glyph_entries(), start=1):
        name = "uni%04X" % uni
        if name in seen:
            raise SystemExit("repeated glyph name " + name)
        seen.add(name)
        if text == b" ":
            # Fields are trimmed on reading: the blank is an empty text.
            text = b""
        head = "%04d=%04X,%s,%s," % (index, code, name, name)
        lines.append(head.encode("ascii") + text)
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(here, "..", "program", "tool", "kq2012gdat.dat"))
    lines = table_lines()
    with open(out, "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in lines))
    print("%d lines -> %s" % (len(lines), out))


if __name__ == "__main__":
    main()
