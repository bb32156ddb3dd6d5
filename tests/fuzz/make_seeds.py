#!/usr/bin/python3
"""Seed corpora of the fuzz targets, from the test fixtures.

  make_seeds.py OUT_DIR    writes OUT_DIR/<target>/ for every fuzz target

Workbooks come from the fixture scripts (openpyxl, and LibreOffice for its own packages
and for .xls files); the sheet, shared strings and styles seeds are the parts of those
packages; CSV samples, format codes and formulas are listed here.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import xlrd.compdoc

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")

CSV_SAMPLES = [
    b"a,b,c\r\n1,2,3\r\n",
    b"\"quoted, field\",\"with \"\"quotes\"\"\",plain\n",
    b"\xef\xbb\xbfname,amount\n\xe4\xb8\xad\xe6\x96\x87,1.5\n",
    b"\xd6\xd0\xce\xc4,00123,2024-03-15,9:30,TRUE,#N/A,1e308,-0,50%,$1,234.50\n",
    b"\xff\xfen\x00a\x00m\x00e\x00,\x001\x00\r\x00\n\x00",
    b"\"unterminated\nnext line,x\n",
    b"1/2/2024,12:00:00 PM,=SUM(A1),'text,  padded  \n",
]

FORMAT_CODES = [
    "General", "0", "0.00", "#,##0", "#,##0.00;[Red]-#,##0.00", "0%", "0.00E+00",
    "# ?/?", "# ??/??", "yyyy-mm-dd", "yyyy/m/d h:mm:ss", "[h]:mm:ss", "mm:ss.0",
    "dddd, mmmm d, yyyy", "AM/PM h:mm", "h:mm AM/PM", "@", "\"text\"@", "0;-0;;@",
    "[$-804]yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\"", "[>100]0;[<=-100]-0;0.0", "_(* #,##0_);_(* (#,##0);_(* \"-\"_)",
    "[$\u00a5-804]#,##0.00", "000000", "#.##", "?.??", "0.0,,\"M\"", "[Blue][<0]0;0",
]
VALUES = [0.0, 1.0, -1.0, 0.5, 45000.5, -1234.5678, 1e15, 1e-10, 2958465.99, 60.0, 1e308]

VARIANTS = [
    bytes([4]) + struct.pack("<d", 3.14159), bytes([4]) + struct.pack("<d", -1e21),
    bytes([6]) + struct.pack("<d", 45000.75), bytes([6]) + struct.pack("<d", -657434.0),
    bytes([5]) + struct.pack("<q", 123456789), bytes([2]) + struct.pack("<i", -2147483648),
    bytes([1]) + struct.pack("<h", 7), bytes([7, 1]), bytes([8]) + struct.pack("<i", -2146826246),
    bytes([9]) + "\u4e2d\u6587 text".encode("utf-16-le"), bytes([0]),
]

CODE_PAGE_SAMPLES = [
    "plain ASCII".encode("ascii"), "\u4e2d\u6587".encode("gbk") + b"\x80", b"\x81\x30\xff\x80\xa1",
    "caf\u00e9 \u201cquoted\u201d \u2122".encode("cp1252"), b"\x81\x00\xfe", "\u00e0\ud83d\ude00".encode("utf-16-le", "surrogatepass"),
]


FORMULA_SAMPLES = [
    b"=SUM(A1:A3)*2+Sheet1!B2-'My sheet'!$C$3%", b"=IF(A1>0,\"pos\",\"neg\")&TEXT(B1,\"0.00\")",
    b"=SUM(A1:C3 B2:D4)+SUM((A1,B2:C3))", b"=Sheet1:'My sheet'!A1:B2", b"=SUMIFS(C:C,A:A,\">=2\",1:1,\"<5\")",
    b"={1,-2.5E+3;\"a\"\"b\",TRUE}", b"=_xlfn.CONCAT(total,rate:cost)&VLOOKUP(,D1:E4,2,FALSE)",
    b"=-2^-2^2<>#N/A", b"=IF(A1,\r\n  SUM(A1:A3 \r\n A2:C2),\n  INDEX(A1:E5,3,5))",
    # Once read as a call of the long name, written back as an intersection.
    b"\xc9:\xe8:\xc9:\xa8   " + b"P" * 53 + b" " * 7 + b"\r" * 64 + b"     (\xac,\xaa)       ",
    # Shown without its prefix, N( once joined S: into a column range.
    b"=S:_xlfn.N(TACOC_)",
]

# Inputs of the evaluator target (a choice byte, then the formula) that were findings.
FORMULA_EVAL_FINDINGS = [
    b"\x06=_xlfn.CONCAT(total,st)&VLOOKUP(,A6:E4," + b"9" * 58 + b"2,FALSE)",
    b"\x07-3^3^c1^1",
    # A single value as LOOKUP's table was read after its array was freed.
    b"\xce=LOOKUP(,9)",
    # Criteria taking blanks over whole columns once visited every row (a time-out).
    b'7=SUMIF(C:AC,"<>AA3")',
]


def put(directory, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def libreoffice(source, out_dir, fmt):
    profile = tempfile.mkdtemp(prefix="quillet-lo-seeds-")
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", fmt, "--outdir", out_dir, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def inflate_seeds(directory, data):
    """Raw deflate streams of data at several levels and strategies, each after a byte
    that picks the fuzz target's output room sizes."""
    for i, (level, strategy) in enumerate([(0, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_FIXED), (6, zlib.Z_DEFAULT_STRATEGY),
                                           (9, zlib.Z_FILTERED), (6, zlib.Z_HUFFMAN_ONLY), (6, zlib.Z_RLE)]):
        z = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        half = len(data) // 2
        stream = z.compress(data[:half]) + z.flush(zlib.Z_SYNC_FLUSH) + z.compress(data[half:]) + z.flush()
        put(directory, bytes([i]) + stream)


def main(out):
    work = tempfile.mkdtemp(prefix="quillet-seeds-")
    try:
        subprocess.run([sys.executable, os.path.join(FIXTURES, "xlsx_fixtures.py"), "make", work, "--libreoffice"],
                       check=True)
        subprocess.run([sys.executable, os.path.join(FIXTURES, "formats_fixtures.py"), "make-xls-source",
                        os.path.join(work, "xls_source.xlsx")], check=True)
        xls_dir = os.path.join(work, "xls")
        for name in ("xls_source.xlsx", "values.xlsx"):
            libreoffice(os.path.join(work, name), xls_dir, "xls")
        # An Excel 95 workbook with formulas (its stream is "Book").
        subprocess.run([sys.executable, os.path.join(FIXTURES, "excel95_workbook.py"),
                        os.path.join(xls_dir, "excel95.xls")], check=True)
        packages = []
        for root, _, files in os.walk(work):
            packages += [os.path.join(root, f) for f in files if f.endswith(".xlsx")]
        for path in packages:
            data = open(path, "rb").read()
            put(os.path.join(out, "fuzz_xlsx_package"), data)
            with zipfile.ZipFile(path) as z:
                for name in z.namelist():
                    part = z.read(name)
                    if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                        put(os.path.join(out, "fuzz_xlsx_sheet"), part)
                        inflate_seeds(os.path.join(out, "fuzz_inflate"), part[:3000])
                    elif name.endswith("sharedStrings.xml"):
                        put(os.path.join(out, "fuzz_xlsx_shared_strings"), part)
                    elif name.endswith("styles.xml"):
                        put(os.path.join(out, "fuzz_xlsx_styles"), part)
        # The same workbooks encrypted under the default password (XOR obfuscation and
        # RC4 through CryptoAPI, which Excel 95 does not know), for the decryption paths.
        for f in sorted(os.listdir(xls_dir)):
            for method in ("xor",) if f == "excel95.xls" else ("xor", "cryptoapi"):
                subprocess.run([sys.executable, os.path.join(FIXTURES, "xls_encrypt.py"),
                                os.path.join(xls_dir, f), os.path.join(xls_dir, method + "_" + f), method,
                                "VelvetSweatshop"], check=True)
        for f in os.listdir(xls_dir):
            data = open(os.path.join(xls_dir, f), "rb").read()
            put(os.path.join(out, "fuzz_xls"), data)
            document = xlrd.compdoc.CompDoc(data)
            stream = document.get_named_stream("Workbook")
            if stream:
                put(os.path.join(out, "fuzz_xls_stream"), b"\0" + stream)
            else:
                put(os.path.join(out, "fuzz_xls_stream"), b"\1" + document.get_named_stream("Book"))
        for sample in CSV_SAMPLES:
            put(os.path.join(out, "fuzz_csv"), sample)
        for code in FORMAT_CODES:
            for value in VALUES[:4] if len(code) > 6 else VALUES:
                put(os.path.join(out, "fuzz_number_format"), struct.pack("<d", value) + code.encode("utf-8"))
        for v in VARIANTS:
            put(os.path.join(out, "fuzz_variant_text"), v)
        for s in CODE_PAGE_SAMPLES:
            put(os.path.join(out, "fuzz_code_page"), s)
        for i, f in enumerate(FORMULA_SAMPLES):
            put(os.path.join(out, "fuzz_formula_parser"), f)
            put(os.path.join(out, "fuzz_formula_eval"), bytes([i]) + f)
        for f in FORMULA_EVAL_FINDINGS:
            put(os.path.join(out, "fuzz_formula_eval"), f)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
