#!/usr/bin/python3
"""Reads every value of every sheet with openpyxl in read-only mode and prints the count
of non-empty values. usage: openpyxl_read.py FILE"""
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
count = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        for value in row:
            if value is not None:
                count += 1
print(count)
