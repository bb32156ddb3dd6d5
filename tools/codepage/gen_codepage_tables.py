#!/usr/bin/python3
"""Generates platform/posix/cp936_table.inc, cp1252_table.inc and the decoding tables
cp932_table.inc, cp949_table.inc and cp950_table.inc.

The tables follow Windows' definition of the code pages, taken from kernel32 as Wine
implements it: dump_codepage.c is built with mingw (i686) and run under Wine, and this
script turns its dump into C++ tables. For 936 the dump is cross-checked against glibc's
GBK converter (iconv "CP936"), which agrees with Windows on every character outside the
private use area; the script stops if that no longer holds. 932, 949 and 950 are
cross-checked against glibc's CP932, CP949 and CP950 the same way: glibc must decode
every code it accepts to what Windows gives (it rejects the codes that Windows maps to
its default character or to the private use area).

Usage (from the repository root):
  /usr/bin/python3 tools/codepage/gen_codepage_tables.py [--dump-936 F] [--dump-1252 F]
      [--dump-932 F] [--dump-949 F] [--dump-950 F]
Without --dump-* the dumper is compiled with i686-w64-mingw32-gcc and run under wine in
a private, temporary Wine prefix.
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT_DIR = os.path.join(ROOT, "platform", "posix")
QUESTION = 0x3F


def run_dumper(codepage, workdir):
    exe = os.path.join(workdir, "dump_codepage.exe")
    if not os.path.exists(exe):
        subprocess.check_call(["i686-w64-mingw32-gcc", "-O2", "-o", exe,
                               os.path.join(HERE, "dump_codepage.c")])
    env = dict(os.environ, WINEPREFIX=os.path.join(workdir, "prefix"), WINEDEBUG="-all")
    out = subprocess.check_output(["wine", exe, str(codepage)], env=env)
    subprocess.call(["wineserver", "-w"], env=env)
    return out.decode("ascii")


def parse_dump(text):
    single, leads, double, encode = {}, set(), {}, {}
    for line in text.splitlines():
        f = line.strip().split()
        if not f:
            continue
        if f[0] == "S":
            single[int(f[1], 16)] = int(f[2], 16)
        elif f[0] == "L":
            leads.add(int(f[1], 16))
        elif f[0] == "D":
            double[int(f[1], 16)] = tuple(int(u, 16) for u in f[2].split(","))
        elif f[0] == "W":
            encode[int(f[1], 16)] = (bytes.fromhex(f[2]), f[3] == "1")
    return single, leads, double, encode


class Glibc:
    """Decoding through glibc's iconv, one code at a time."""

    def __init__(self, name):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.cd = self.libc.iconv_open(b"UTF-16LE", name.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit("iconv_open failed for " + name)

    def decode(self, data):
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(16)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(16)
        r = self.libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft),
                            ctypes.byref(outp), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value:
            return None
        raw = outbuf.raw[:16 - outleft.value]
        return tuple(int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2))


def is_pua(u):
    return 0xE000 <= u <= 0xF8FF


def naive_encoding(single, double):
    """The encoding that inverting the decoding gives (lowest byte code first)."""
    inverse = {}
    for b in sorted(single):
        u = single[b]
        if u != 0xFFFF and (u != QUESTION or b == QUESTION) and u not in inverse:
            inverse[u] = bytes([b])
    for code in sorted(double):
        units = double[code]
        if len(units) == 1 and units[0] != QUESTION and units[0] not in inverse:
            inverse[units[0]] = code.to_bytes(2, "big")
    return inverse


def encoding_exceptions(single, double, encode):
    """Code points whose Windows encoding differs from the inverse of the decoding."""
    inverse = naive_encoding(single, double)
    extra = []
    for u in range(1, 0x10000):
        got, used_default = encode[u]
        expected = inverse.get(u, b"?")
        if got != expected:
            if used_default:
                raise SystemExit("U+%04X: default char used but not '?'" % u)
            extra.append((u, got))
    return extra


def format_rows(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def generate_936(dump):
    single, leads, double, encode = parse_dump(dump)
    if leads != set(range(0x81, 0xFF)):
        raise SystemExit("unexpected lead bytes")
    # Decoding rules the C++ code relies on.
    for b in range(0x80):
        assert single[b] == b
    assert single[0x80] == 0x20AC and single[0xFF] == 0xF8F5
    for b in leads:
        assert single[b] == QUESTION, "lone lead byte %02X" % b
        assert double[(b << 8)] == (QUESTION, 0), "lead + NUL"
        for t in list(range(0x01, 0x40)) + [0x7F, 0xFF]:
            assert double[(b << 8) | t] == (QUESTION,), "lead + bad trail %02X%02X" % (b, t)
        for t in range(0x40, 0xFF):
            if t != 0x7F:
                assert len(double[(b << 8) | t]) == 1

    # Cross-check against glibc's GBK: identical outside the private use area, which
    # glibc rejects.
    glibc = Glibc("CP936")
    pua = 0
    for code, units in double.items():
        t = code & 0xFF
        if t < 0x40 or t == 0x7F or t == 0xFF:
            continue
        theirs = glibc.decode(code.to_bytes(2, "big"))
        if is_pua(units[0]):
            pua += 1
            if theirs is not None:
                raise SystemExit("glibc decodes PUA code %04X" % code)
        elif units[0] == QUESTION:
            if theirs is not None:
                raise SystemExit("glibc decodes %04X, Windows does not" % code)
        elif theirs != units:
            raise SystemExit("glibc differs at %04X" % code)

    extra = encoding_exceptions(single, double, encode)
    decode_rows = []
    for lead in range(0x81, 0xFF):
        for t in range(0x40, 0xFF):
            decode_rows.append(double[(lead << 8) | t][0])
    out = []
    out.append("// Generated by tools/codepage/gen_codepage_tables.py; do not edit.")
    out.append("// Code page 936 as Windows defines it (kernel32 under Wine 8, dumped by")
    out.append("// tools/codepage/dump_codepage.c), cross-checked against glibc's GBK: the two")
    out.append("// agree on every double-byte code outside the private use area (%d codes" % pua)
    out.append("// that Windows maps to U+E000..U+E864 and glibc rejects).")
    out.append("//")
    out.append("// kCp936Double[(lead - 0x81) * 191 + (trail - 0x40)]: the UTF-16 unit of a lead")
    out.append("// byte 0x81..0xFE with a trail byte 0x40..0xFE; 0x003F where the pair maps to no")
    out.append("// character (Windows gives '?' for it and consumes both bytes).")
    out.append("static const uint16_t kCp936Double[126 * 191] = {")
    out.append(format_rows(decode_rows, 12, "0x%04X"))
    out.append("};")
    out.append("")
    out.append("// Characters whose encoding is not the inverse of the table above: Windows'")
    out.append("// best-fit replacements (%d entries, sorted by code point). bytes is one byte" % len(extra))
    out.append("// (< 0x100) or a lead byte << 8 | trail byte.")
    out.append("static const CodePageFit kCp936BestFit[%d] = {" % len(extra))
    out.append(format_rows([(u, int.from_bytes(b, "big")) for u, b in extra], 6,
                           "{0x%04X, 0x%04X}"))
    out.append("};")
    return "\n".join(out) + "\n", pua, len(extra)


def generate_1252(dump):
    single, leads, double, encode = parse_dump(dump)
    assert not leads and not double
    extra = encoding_exceptions(single, double, encode)
    out = []
    out.append("// Generated by tools/codepage/gen_codepage_tables.py; do not edit.")
    out.append("// Code page 1252 as Windows defines it (kernel32 under Wine 8, dumped by")
    out.append("// tools/codepage/dump_codepage.c).")
    out.append("//")
    out.append("// kCp1252Single[byte]: the UTF-16 unit of each byte.")
    out.append("static const uint16_t kCp1252Single[256] = {")
    out.append(format_rows([single[b] for b in range(256)], 12, "0x%04X"))
    out.append("};")
    out.append("")
    out.append("// Windows' best-fit replacements (%d entries, sorted by code point)." % len(extra))
    out.append("static const CodePageFit kCp1252BestFit[%d] = {" % len(extra))
    out.append(format_rows([(u, b[0]) for u, b in extra], 6, "{0x%04X, 0x%02X}"))
    out.append("};")
    return "\n".join(out) + "\n", len(extra)


def generate_dbcs(codepage, dump):
    """Decoding table of a double-byte code page (Japanese, Korean, traditional Chinese)."""
    single, leads, double, encode = parse_dump(dump)
    leads = sorted(leads)
    default = single[leads[0]]
    for b in range(0x80):
        assert single[b] == b
    for b in leads:
        assert single[b] == default, "lone lead byte %02X" % b
        assert double[b << 8] == (default, 0), "lead + NUL"
        for t in range(1, 0x100):
            assert len(double[(b << 8) | t]) == 1, "lead + trail %02X%02X" % (b, t)
    glibc = Glibc("CP%d" % codepage)
    agree = rejected = 0
    for code, units in double.items():
        if code & 0xFF == 0:
            continue
        theirs = glibc.decode(code.to_bytes(2, "big"))
        if theirs is None:
            if units[0] != default and not is_pua(units[0]):
                raise SystemExit("cp%d: glibc rejects %04X, Windows gives U+%04X" % (codepage, code, units[0]))
            rejected += 1
        elif theirs != units:
            raise SystemExit("cp%d: glibc differs at %04X" % (codepage, code))
        else:
            agree += 1
    for b in range(0x80, 0x100):
        if b in leads:
            continue
        theirs = glibc.decode(bytes([b]))
        if theirs is not None and theirs != (single[b],):
            raise SystemExit("cp%d: glibc differs at byte %02X" % (codepage, b))
    rows = []
    for lead in leads:
        for t in range(0x100):
            rows.append(double[(lead << 8) | t][0] if t else default)
    name = "kCp%d" % codepage
    out = []
    out.append("// Generated by tools/codepage/gen_codepage_tables.py; do not edit.")
    out.append("// Code page %d as Windows decodes it (kernel32 under Wine 8, dumped by" % codepage)
    out.append("// tools/codepage/dump_codepage.c), cross-checked against glibc's CP%d: glibc" % codepage)
    out.append("// decodes %d double-byte codes as Windows does and rejects the other %d, which" % (agree, rejected))
    out.append("// Windows maps to its default character U+%04X or to the private use area." % default)
    out.append("//")
    out.append("// %sSingle[byte]: the UTF-16 unit of a single byte (for a lead byte, what it" % name)
    out.append("// gives alone). %sLeadRow[byte]: 0 for a single byte, else 1 + the row of the" % name)
    out.append("// lead byte in %sDouble, which holds the unit of each trail byte 0x00..0xFF." % name)
    out.append("static const uint16_t %sSingle[256] = {" % name)
    out.append(format_rows([single[b] for b in range(256)], 12, "0x%04X"))
    out.append("};")
    out.append("static const uint8_t %sLeadRow[256] = {" % name)
    out.append(format_rows([leads.index(b) + 1 if b in leads else 0 for b in range(256)], 16, "%d"))
    out.append("};")
    out.append("static const uint16_t %sDouble[%d * 256] = {" % (name, len(leads)))
    out.append(format_rows(rows, 12, "0x%04X"))
    out.append("};")
    return "\n".join(out) + "\n", agree, rejected


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump-936")
    ap.add_argument("--dump-1252")
    for cp in (932, 949, 950):
        ap.add_argument("--dump-%d" % cp)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="quillet-codepage-") as work:
        def dump(path, cp):
            if path:
                with open(path, encoding="ascii") as f:
                    return f.read()
            return run_dumper(cp, work)
        text936, pua, fits936 = generate_936(dump(args.dump_936, 936))
        text1252, fits1252 = generate_1252(dump(args.dump_1252, 1252))
        dbcs = {cp: generate_dbcs(cp, dump(getattr(args, "dump_%d" % cp), cp)) for cp in (932, 949, 950)}
    with open(os.path.join(OUT_DIR, "cp936_table.inc"), "w") as f:
        f.write(text936)
    with open(os.path.join(OUT_DIR, "cp1252_table.inc"), "w") as f:
        f.write(text1252)
    for cp, (text, agree, rejected) in dbcs.items():
        with open(os.path.join(OUT_DIR, "cp%d_table.inc" % cp), "w") as f:
            f.write(text)
        print("cp%d: %d codes as glibc decodes them, %d that glibc rejects" % (cp, agree, rejected))
    print("cp936: %d PUA codes, %d best-fit entries; cp1252: %d best-fit entries"
          % (pua, fits936, fits1252))


if __name__ == "__main__":
    sys.exit(main())
