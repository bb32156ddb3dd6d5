#!/usr/bin/python3
"""Writes ROWS x COLS texts (a header row first) with openpyxl in write-only mode, the
same kinds of text as the benchmark host passes to the module.
usage: openpyxl_write.py FILE ROWS COLS"""
import sys

import openpyxl

path, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
state = 20
MASK = (1 << 64) - 1


def cell(r, c):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) & MASK
    v = state >> 33
    kind = c % 4
    if kind == 0:
        return "item %d-%d" % (r, v % 1000)
    if kind == 1:
        return "%d" % (v % 1000000)
    if kind == 2:
        return "%.2f" % ((v % 10000000) / 100.0)
    return "%04d-%02d-%02d" % (2000 + v % 25, 1 + v % 12, 1 + v % 28)


wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Sheet1")
ws.append(["col%d" % (c + 1) for c in range(cols)])
for r in range(rows):
    ws.append([cell(r, c) for c in range(cols)])
wb.save(path)
