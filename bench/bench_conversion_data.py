#!/usr/bin/python3
"""Writes the data of the conversion benchmark with openpyxl (write-only mode):
20 promotion workbooks of 2,000 rows each, a product reference of 5,000 rows, a customer
reference of 20,000 rows, a project reference and a mapping workbook.

usage: bench_conversion_data.py OUTPUT_FOLDER   (writes OUTPUT_FOLDER/complete last)
"""
import os
import random
import sys

import openpyxl

WORKBOOKS, ROWS, PRODUCTS, CUSTOMERS, PROJECTS = 20, 2000, 5000, 20000, 200
TYPES = ["堆头费", "促销员费", "折扣", "海报费", "陈列费", "返利", "试吃费", "赠品"]


def write(path, sheets):
    wb = openpyxl.Workbook(write_only=True)
    for name, rows in sheets:
        ws = wb.create_sheet(name)
        for row in rows:
            ws.append(row)
    wb.save(path)


def main(out):
    rnd = random.Random(20240315)
    os.makedirs(os.path.join(out, "in"), exist_ok=True)
    os.makedirs(os.path.join(out, "out"), exist_ok=True)
    products = ["%08d" % (10000000 + i) for i in range(PRODUCTS)]
    customers = ["C%06d" % (100000 + i) for i in range(CUSTOMERS)]
    projects = ["项目%04d 春节堆头" % i for i in range(PROJECTS)]

    write(os.path.join(out, "mapping.xlsx"), [("Map", [
        ["Investment type name", "investmenttypeid", "MarketingObjectiveId",
         "Project/Promotion ObjectiveId", "MechanicId", "Marketing Objective Name",
         "Project/Promotion Objective Name", "Mechanic Name"]] +
        [[t, "IT%02d" % i, "MO%02d" % i, "PO%02d" % i, "ME%02d" % i, "目标", "促销", t]
         for i, t in enumerate(TYPES)])])
    write(os.path.join(out, "products.xlsx"), [("8011", [["code", "name"]] +
        [["0000000000" + p, "清风纸巾 规格%d" % i] for i, p in enumerate(products)])])
    write(os.path.join(out, "customers.xlsx"), [("8011", [["code"] + ["x"] * 6 + ["name"]] +
        [[c, "KA", "L5", "华东", "直营", "是", "2024", "客户%05d 超市" % i]
         for i, c in enumerate(customers)])])
    write(os.path.join(out, "projects.xlsx"), [("8011", [["name", "id"]] +
        [[p, "QP-%05d" % i] for i, p in enumerate(projects)])])

    header = ["QEVA Project Name", "Promotion Name", "*进货开始", "*进货结束",
              "SellOutStartDate", "SellOutEndDate", "sold to account code（Level5）",
              "product code", "InvestmentType", "*总配额", "*点数", "计划总额"]
    for w in range(WORKBOOKS):
        rows = [header]
        for r in range(ROWS):
            rows.append([rnd.choice(projects), "促销%d-%d" % (w, r), "2024-02-15", "2024-02-26",
                         "2024-03-01", "2024-03-31", rnd.choice(customers),
                         rnd.choice(products), rnd.choice(TYPES), str(rnd.randint(1, 5000)),
                         "0.%02d" % rnd.randint(0, 99), str(rnd.randint(100, 900000))])
        write(os.path.join(out, "in", "promo%02d.xlsx" % w), [("促销", rows)])
    open(os.path.join(out, "complete"), "w").close()


if __name__ == "__main__":
    main(sys.argv[1])
