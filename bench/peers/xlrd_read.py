#!/usr/bin/python3
"""Reads every value of every sheet of an .xls workbook with xlrd and prints the count of
non-empty values. usage: xlrd_read.py FILE"""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
count = 0
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for value in sheet.row_values(r):
            if value != "":
                count += 1
print(count)
