"""Fixtures and read-back checks of the Windows tests, with independent readers.

  check_saved.py make-book PATH       the workbook the jobs read (openpyxl)
  check_saved.py xlsx PATH ROWS       the sheet "Out" as openpyxl reads it equals ROWS (JSON)
  check_saved.py csv PATH             code page 936 bytes, CR LF after every record
  check_saved.py html PATH            the cells as Python's HTML parser reads them
  check_saved.py xls PATH WORK        the workbook as LibreOffice converts it to CSV
"""
import csv
import io
import json
import os
import subprocess
import sys
from html.parser import HTMLParser


def make_book(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in [["Name", "Qty", "Code"], ["苹果", 3, "007"], ["pear", 5, "012"]]:
        ws.append(row)
    wb.create_sheet("Other")["A1"] = "x"
    wb.save(path)
    return True


def xlsx(path, rows):
    import openpyxl
    ws = openpyxl.load_workbook(path)["Out"]
    cells = [[c.value for c in row] for row in ws.iter_rows()]
    print(os.path.basename(path), "holds", cells)
    return cells == json.loads(rows)


def csv_file(path):
    raw = open(path, "rb").read()
    rows = list(csv.reader(io.StringIO(raw.decode("gbk"), newline="")))
    print(os.path.basename(path), "holds", rows)
    return raw.endswith(b"\r\n") and rows == [["Name", "Code"], ["橙子", "0042"], ["kiwi,1", "7"]]


class Cells(HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.inside = [], False

    def handle_starttag(self, tag, attrs):
        if tag == "td":
            self.inside = True
            self.cells.append("")

    def handle_endtag(self, tag):
        if tag == "td":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.cells[-1] += data


def html(path):
    page = Cells()
    page.feed(open(path, "rb").read().decode("gbk"))
    print(os.path.basename(path), "holds", page.cells)
    return page.cells == ["Name", "Code", "橙子", "0042"]


def xls(path, work):
    out = os.path.join(work, "xls_csv")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/libreoffice",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    name = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".csv")
    if not os.path.exists(name):
        print("LibreOffice did not convert", path)
        return False
    text = open(name, encoding="utf-8").read().replace("\r", "")
    print(os.path.basename(path), "as LibreOffice reads it:", repr(text))
    return text.rstrip("\n") == "Name,Code\n橙子,0042"


def main(argv):
    checks = {"make-book": make_book, "xlsx": xlsx, "csv": csv_file, "html": html, "xls": xls}
    if len(argv) < 3 or argv[1] not in checks:
        print(__doc__)
        return 2
    return 0 if checks[argv[1]](*argv[2:]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
