#!/usr/bin/python3
"""Writes the workbook of the read benchmark with openpyxl (write-only mode, shared
strings): a header row and ROWS rows of COLS columns, cycling through texts, integers,
decimals with full double precision and dates, from a fixed seed so that every machine
reads the same cells.

usage: make_read_workload.py FILE ROWS COLS
"""
import datetime
import random
import sys

import openpyxl

WORDS = ["apple", "pear", "plum", "苹果", "梨", "Fuji", "Gala", "north", "south", "east"]


def main(path, rows, cols):
    rnd = random.Random(20)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    ws.append(["col%d" % (c + 1) for c in range(cols)])
    base = datetime.datetime(2000, 1, 1)
    for r in range(rows):
        row = []
        for c in range(cols):
            kind = c % 4
            if kind == 0:
                row.append("%s %d" % (rnd.choice(WORDS), rnd.randrange(100000)))
            elif kind == 1:
                row.append(rnd.randrange(-1000000, 1000000))
            elif kind == 2:
                row.append(rnd.uniform(-1e6, 1e6))
            else:
                row.append(base + datetime.timedelta(days=rnd.randrange(10000)))
        ws.append(row)
    wb.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
