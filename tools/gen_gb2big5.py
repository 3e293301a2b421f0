#!/usr/bin/python3
"""Writes the constant data of the Big5/GB2312 code tables.

Both tables go through the character a code stands for:
- the codes of each set are decoded with glibc's iconv (BIG5, GB2312); where
  BIG5 leaves the ETEN rows C6-C8 to private use, BIG5-HKSCS decodes them
  (kana, Cyrillic, circled numbers);
- Big5 -> GB2312: the same character when GB2312 holds it, else the first
  simplified form from OpenCC's TSCharacters that GB2312 holds, else the
  first of the Unicode Han database's simplified variants that it holds,
  else a symbol of like form from the short list below;
- GB2312 -> Big5 gives only codes that plain Big5 (BIG5, as CP950) reads as
  the character, never an ETEN or HKSCS code that it reads as private use:
  the same character when Big5 holds it (so 出, 家 and 才
  stay themselves, although OpenCC offers 齣, 傢 and 纔), save the few named
  below (台 goes to 臺); else the first traditional form from OpenCC's
  STCharacters that Big5 holds, else the first of the Han database's
  traditional variants that Big5 holds (OpenCC prefers forms such as 爲 that
  Big5 lacks), else a symbol of like form;
- everything else, the user-defined Big5 rows FA-FE among them, is 0x2020.

Needs the Debian packages opencc (its opencc_dict reads the compiled
dictionaries), libopencc-data and unicode-data.

Usage: gen_gb2big5.py [output]   (default: codetables/Gb2Big5Data.inc)
"""
import bz2
import ctypes
import os
import subprocess
import sys
import tempfile

PLACEHOLDER = 0x2020
OPENCC_DIR = "/usr/share/opencc"
UNIHAN_VARIANTS = "/usr/share/unicode/Unihan_Variants.txt.bz2"

# Symbols that the other set holds only in a like form, each pair checked by
# eye against the code charts. Big5 side first.
BIG5_TO_GB_LIKE = [
    # small forms -> full-width punctuation
    ("\ufe50", "\uff0c"), ("\ufe51", "\u3001"), ("\ufe52", "\uff0e"),
    ("\ufe54", "\uff1b"), ("\ufe55", "\uff1a"), ("\ufe56", "\uff1f"),
    ("\ufe57", "\uff01"), ("\ufe59", "\uff08"), ("\ufe5a", "\uff09"),
    ("\ufe5b", "\uff5b"), ("\ufe5c", "\uff5d"), ("\ufe5d", "\u3014"),
    ("\ufe5e", "\u3015"), ("\ufe5f", "\uff03"), ("\ufe60", "\uff06"),
    ("\ufe61", "\uff0a"), ("\ufe62", "\uff0b"), ("\ufe63", "\uff0d"),
    ("\ufe64", "\uff1c"), ("\ufe65", "\uff1e"), ("\ufe66", "\uff1d"),
    ("\ufe68", "\uff3c"), ("\ufe69", "\uff04"), ("\ufe6a", "\uff05"),
    ("\ufe6b", "\uff20"),
    # the same mark under another code
    ("\u2027", "\u30fb"), ("\u00b7", "\u30fb"), ("\u2014", "\u2015"),
    ("\u00af", "\uffe3"), ("\u2215", "\uff0f"), ("\u2266", "\u2264"),
    ("\u2267", "\u2265"),
    # vertical presentation forms -> the upright brackets
    ("\ufe35", "\uff08"), ("\ufe36", "\uff09"), ("\ufe37", "\uff5b"),
    ("\ufe38", "\uff5d"), ("\ufe39", "\u3014"), ("\ufe3a", "\u3015"),
    ("\ufe3b", "\u3010"), ("\ufe3c", "\u3011"), ("\ufe3d", "\u300a"),
    ("\ufe3e", "\u300b"), ("\ufe3f", "\u3008"), ("\ufe40", "\u3009"),
    ("\ufe41", "\u300c"), ("\ufe42", "\u300d"), ("\ufe43", "\u300e"),
    ("\ufe44", "\u300f"),
    # double lines -> heavy lines
    ("\u2550", "\u2501"), ("\u2551", "\u2503"), ("\u2554", "\u250f"),
    ("\u2557", "\u2513"), ("\u255a", "\u2517"), ("\u255d", "\u251b"),
    ("\u2560", "\u2523"), ("\u2563", "\u252b"), ("\u2566", "\u2533"),
    ("\u2569", "\u253b"), ("\u256c", "\u254b"),
    # single and double mixed -> light and heavy mixed
    ("\u2552", "\u250d"), ("\u2555", "\u2511"), ("\u2558", "\u2515"),
    ("\u255b", "\u2519"), ("\u255e", "\u251d"), ("\u2561", "\u2525"),
    ("\u2564", "\u252f"), ("\u2567", "\u2537"), ("\u256a", "\u253f"),
    ("\u2553", "\u250e"), ("\u2556", "\u2512"), ("\u2559", "\u2516"),
    ("\u255c", "\u251a"), ("\u255f", "\u2520"), ("\u2562", "\u2528"),
    ("\u2565", "\u2530"), ("\u2568", "\u2538"), ("\u256b", "\u2542"),
    # rounded corners -> square corners
    ("\u256d", "\u250c"), ("\u256e", "\u2510"), ("\u2570", "\u2514"),
    ("\u256f", "\u2518"),
]

# Characters that both sets hold and that still go to another form in Big5.
GB_TO_BIG5_OTHER_FORM = [
    ("\u53f0", "\u81fa"),  # 台 -> 臺
]

GB_TO_BIG5_LIKE = [
    # the same mark under another code
    ("\u30fb", "\u00b7"), ("\u2015", "\u2014"), ("\u2016", "\u2225"),
    ("\u2236", "\uff1a"), ("\u2264", "\u2266"), ("\u2265", "\u2267"),
    # white lenticular brackets -> black ones
    ("\u3016", "\u3010"), ("\u3017", "\u3011"),
    # heavy lines -> double lines
    ("\u2501", "\u2550"), ("\u2503", "\u2551"), ("\u250f", "\u2554"),
    ("\u2513", "\u2557"), ("\u2517", "\u255a"), ("\u251b", "\u255d"),
    ("\u2523", "\u2560"), ("\u252b", "\u2563"), ("\u2533", "\u2566"),
    ("\u253b", "\u2569"), ("\u254b", "\u256c"),
    # light and heavy mixed -> single and double mixed
    ("\u250d", "\u2552"), ("\u2511", "\u2555"), ("\u2515", "\u2558"),
    ("\u2519", "\u255b"), ("\u251d", "\u255e"), ("\u2525", "\u2561"),
    ("\u252f", "\u2564"), ("\u2537", "\u2567"), ("\u253f", "\u256a"),
    ("\u250e", "\u2553"), ("\u2512", "\u2556"), ("\u2516", "\u2559"),
    ("\u251a", "\u255c"), ("\u2520", "\u255f"), ("\u2528", "\u2562"),
    ("\u2530", "\u2565"), ("\u2538", "\u2568"), ("\u2542", "\u256b"),
    # dashed lines -> solid lines of the same weight
    ("\u2504", "\u2500"), ("\u2506", "\u2502"), ("\u2508", "\u2500"),
    ("\u250a", "\u2502"), ("\u2505", "\u2550"), ("\u2507", "\u2551"),
    ("\u2509", "\u2550"), ("\u250b", "\u2551"),
]


class Iconv:
    """glibc's iconv through ctypes: one code at a time, whole or nothing."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        pp = ctypes.POINTER(ctypes.c_char_p)
        sp = ctypes.POINTER(ctypes.c_size_t)
        self.libc.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
        self.handles = {}

    def convert(self, data, to_code, from_code):
        key = (to_code, from_code)
        if key not in self.handles:
            h = self.libc.iconv_open(to_code.encode(), from_code.encode())
            if h in (None, ctypes.c_void_p(-1).value):
                raise SystemExit("iconv cannot convert %s to %s" % (from_code, to_code))
            self.handles[key] = h
        h = self.handles[key]
        self.libc.iconv(h, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(outbuf))
        ol = ctypes.c_size_t(64)
        r = self.libc.iconv(h, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            return None
        # Flush any shift state, as the last step of a whole conversion.
        r = self.libc.iconv(h, None, None, ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[: 64 - ol.value]

    def decode(self, code, charset):
        out = self.convert(bytes([code >> 8, code & 0xFF]), "UTF-32LE", charset)
        if out is None or len(out) != 4:
            return None
        return chr(int.from_bytes(out, "little"))

    def encode(self, ch, charset):
        out = self.convert(ch.encode("utf-32-le"), charset, "UTF-32LE")
        if out is None or len(out) != 2:
            return None
        return (out[0] << 8) | out[1]


def is_private(ch):
    return 0xE000 <= ord(ch) <= 0xF8FF


def big5_codes():
    for lead in range(0xA1, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            yield (lead << 8) | trail


def gb_codes():
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            yield (lead << 8) | trail


def big5_valid(code):
    lead, trail = code >> 8, code & 0xFF
    return 0xA1 <= lead <= 0xF9 and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)


def gb_valid(code):
    lead, trail = code >> 8, code & 0xFF
    return 0xA1 <= lead <= 0xF7 and 0xA1 <= trail <= 0xFE


def read_opencc(name):
    """{character: [candidates]} of one OpenCC character dictionary."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, name + ".txt")
        subprocess.run(["opencc_dict", "-i", os.path.join(OPENCC_DIR, name + ".ocd2"),
                        "-o", out, "-f", "ocd2", "-t", "text"], check=True)
        table = {}
        with open(out, encoding="utf-8") as f:
            for line in f:
                key, _, values = line.rstrip("\n").partition("\t")
                if len(key) == 1:
                    table[key] = values.split(" ")
        return table


def read_unihan_variants():
    """{(character, field): [variants]} of the two simplification fields."""
    table = {}
    with bz2.open(UNIHAN_VARIANTS, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, field, value = line.rstrip("\n").split("\t")
            if field in ("kSimplifiedVariant", "kTraditionalVariant"):
                table[(chr(int(cp[2:], 16)), field)] = [
                    chr(int(v.split("<")[0][2:], 16)) for v in value.split()]
    return table


def package_version(name):
    r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", name],
                       capture_output=True, text=True, check=True)
    return r.stdout.strip()


class Tables:
    def __init__(self):
        self.iconv = Iconv()
        self.big5_char = {}
        for code in big5_codes():
            if code >> 8 >= 0xFA:
                continue  # user-defined rows
            ch = self.iconv.decode(code, "BIG5")
            if ch is not None and is_private(ch):
                ch = self.iconv.decode(code, "BIG5-HKSCS")
            if ch is not None and not is_private(ch):
                self.big5_char[code] = ch
        self.gb_char = {}
        for code in gb_codes():
            ch = self.iconv.decode(code, "GB2312")
            if ch is not None and not is_private(ch):
                self.gb_char[code] = ch
        # Codes that plain Big5 reads as private use (the ETEN and HKSCS
        # rows) are keys of Big5 -> GB2312 only: a Big5 reader without those
        # extensions would show a user-defined character for them.
        self.big5_plain = {code: ch for code, ch in self.big5_char.items()
                           if not is_private(self.iconv.decode(code, "BIG5") or "\ue000")}
        # Where iconv's own encoder has no answer the lowest code that
        # decodes to the character stands for it.
        self.big5_of = {}
        for code in sorted(self.big5_plain, reverse=True):
            self.big5_of[self.big5_plain[code]] = code
        self.gb_of = {}
        for code in sorted(self.gb_char, reverse=True):
            self.gb_of[self.gb_char[code]] = code
        self.ts = read_opencc("TSCharacters")
        self.st = read_opencc("STCharacters")
        self.unihan = read_unihan_variants()
        self.stats = {}

    def to_code(self, ch, charset, valid, chars, lowest):
        code = self.iconv.encode(ch, charset)
        if code is not None and valid(code) and chars.get(code) == ch:
            return code
        return lowest.get(ch)

    def to_big5(self, ch):
        return self.to_code(ch, "BIG5", big5_valid, self.big5_plain, self.big5_of)

    def to_gb(self, ch):
        return self.to_code(ch, "GB2312", gb_valid, self.gb_char, self.gb_of)

    def count(self, table, how):
        key = (table, how)
        self.stats[key] = self.stats.get(key, 0) + 1

    def map_table(self, table, codes, chars, to_other, forms, kind, like, other_form=()):
        """One direction: each code's character to the other set, by the
        steps the module's description lists; kind is "simplified" or
        "traditional", the forms that direction looks for."""
        like, other_form = dict(like), dict(other_form)
        variant = "k%sVariant" % kind.capitalize()
        out = []
        for code in codes:
            ch = chars.get(code)
            value, how = PLACEHOLDER, "placeholder"
            if ch is not None:
                if ch in other_form:
                    value, how = to_other(other_form[ch]), "named other form"
                elif to_other(ch) is not None:
                    value, how = to_other(ch), "same character"
                else:
                    for f in forms.get(ch, []):
                        if f != ch and to_other(f) is not None:
                            value, how = to_other(f), "OpenCC %s form" % kind
                            break
                    else:
                        for f in self.unihan.get((ch, variant), []):
                            if f != ch and to_other(f) is not None:
                                value, how = to_other(f), "Unihan %s variant" % kind
                                break
                        else:
                            if ch in like:
                                value, how = to_other(like[ch]), "like-form symbol"
            self.count(table, how)
            out.append(value)
        return out

    def big5_to_gb(self):
        return self.map_table("Big5ToGbTable", big5_codes(), self.big5_char, self.to_gb, self.ts, "simplified",
                              BIG5_TO_GB_LIKE)

    def gb_to_big5(self):
        return self.map_table("GbToBig5Table", gb_codes(), self.gb_char, self.to_big5, self.st, "traditional",
                              GB_TO_BIG5_LIKE, GB_TO_BIG5_OTHER_FORM)

    def check_like_lists(self):
        big5_chars = set(self.big5_char.values())
        for a, b in BIG5_TO_GB_LIKE:
            if a not in big5_chars or self.to_gb(b) is None or a in self.gb_of:
                raise SystemExit("like-form pair U+%04X -> U+%04X does not fit" % (ord(a), ord(b)))
        for a, b in GB_TO_BIG5_OTHER_FORM:
            if a not in self.gb_of or a not in self.big5_of or self.to_big5(b) is None:
                raise SystemExit("other-form pair U+%04X -> U+%04X does not fit" % (ord(a), ord(b)))
        for a, b in GB_TO_BIG5_LIKE:
            if a not in self.gb_of or self.to_big5(b) is None or a in self.big5_of:
                raise SystemExit("like-form pair U+%04X -> U+%04X does not fit" % (ord(a), ord(b)))


def format_array(name, values):
    lines = ["const uint16_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), 12):
        lines.append("    " + " ".join("0x%04X," % v for v in values[i:i + 12]))
    lines.append("};")
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(
        os.path.join(here, "..", "codetables", "Gb2Big5Data.inc"))
    t = Tables()
    t.check_like_lists()
    b2g = t.big5_to_gb()
    g2b = t.gb_to_big5()
    assert len(b2g) == 14758 and len(g2b) == 8178
    lines = [
        "// Generated by tools/gen_gb2big5.py; do not edit.",
        "// Characters of each code from glibc %s iconv (BIG5, BIG5-HKSCS for the" % package_version("libc6"),
        "// ETEN rows, GB2312); traditional and simplified forms from OpenCC's",
        "// STCharacters and TSCharacters, libopencc-data %s, then from the" % package_version("libopencc-data"),
        "// Unicode Han database's variants, unicode-data %s; like-form symbols" % package_version("unicode-data"),
        "// from the generator's own list. 0x2020: no equivalent.",
        "// Counts:",
    ]
    for (table, how), n in sorted(t.stats.items()):
        lines.append("//   %s, %s: %d" % (table, how, n))
    lines.append("")
    lines += format_array("kBig5ToGbData", b2g)
    lines.append("")
    lines += format_array("kGbToBig5Data", g2b)
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    for (table, how), n in sorted(t.stats.items()):
        print("%s, %s: %d" % (table, how, n))
    print("-> " + out)


if __name__ == "__main__":
    main()
