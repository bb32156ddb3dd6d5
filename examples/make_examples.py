#!/usr/bin/python3
"""Writes the example workbooks of the project and promotion conversion with openpyxl.

A mapping workbook, product/customer/project reference workbooks (each with a sheet
"8011" and a second sales-org sheet "8021"), two project workbooks and three promotion
workbooks ("-ETRM", "-SOUTH" and one plain one without the optional columns).

Run from anywhere: python3 examples/make_examples.py  (needs python3-openpyxl)
"""
import datetime
import os

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = datetime.datetime(2024, 3, 1, 9, 0, 0)

MAPPING_HEADER = ["Investment type name", "investmenttypeid", "MarketingObjectiveId",
                  "Project/Promotion ObjectiveId", "MechanicId", "Marketing Objective Name",
                  "Project/Promotion Objective Name", "Mechanic Name"]
MAPPING_ROWS = [
    ["堆头费", "IT01", "MO10", "PO20", "ME30", "提升品牌", "扩大陈列", "堆头陈列"],
    ["促销员费", "IT02", "MO11", "PO21", "ME31", "提升销量", "终端推广", "促销员"],
    ["折扣", "IT03", "MO12", "PO22", "ME32", "提升销量", "价格促销", "直接折扣"],
    ["海报费", "IT04", "MO13", "PO23", "ME33", "提升品牌", "宣传推广", "海报"],
]

# Product codes as the reference holds them: 8-digit codes with their ten leading zeros.
PRODUCTS = {
    "8011": [("000000000010000001", "清风原木纸巾 3层 130抽"),
             ("000000000010000002", "清风湿巾 80片"),
             ("000000000010000003", "清风卷纸 4层 10卷")],
    "8021": [("000000000020000001", "维达超韧抽纸 3层"),
             ("000000000020000002", "维达厨房纸 2卷")],
}
CUSTOMERS = {
    "8011": [("C100001", "华润万家 上海"), ("C100002", "永辉超市 福州"),
             ("C100003", "大润发 杭州")],
    "8021": [("C200001", "沃尔玛 深圳"), ("C200002", "家乐福 广州")],
}
PROJECTS = {
    "8011": [("春节堆头 2024", "QP-24001"), ("开学季促销 2024", "QP-24002")],
    "8021": [("华南夏季陈列", "QP-24101")],
}


def save(workbook, *parts):
    path = os.path.join(HERE, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    workbook.properties.creator = "Quillet examples"
    workbook.properties.created = FIXED_TIME
    workbook.properties.modified = FIXED_TIME
    workbook.save(path)
    return path


def sheet_book(header, rows, title="Sheet1"):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = title
    ws.append(header)
    for row in rows:
        ws.append(row)
    return wb


def reference_book(sheets, header, row_of):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, entries in sheets.items():
        ws = wb.create_sheet(name)
        ws.append(header)
        for entry in entries:
            ws.append(row_of(entry))
    return wb


def customer_row(entry):
    code, name = entry
    # Column H holds the name; B to G other customer data.
    return [code, "KA", "Level5", "华东区", "直营", "是", "2024", name]


def main():
    save(sheet_book(MAPPING_HEADER, MAPPING_ROWS, "Mapping"), "reference", "mapping.xlsx")
    save(reference_book(PRODUCTS, ["产品编码", "产品名称"], list), "reference", "products.xlsx")
    save(reference_book(CUSTOMERS, ["客户编码", "渠道", "级别", "区域", "类型", "有效",
                                    "年度", "客户名称"], customer_row),
         "reference", "customers.xlsx")
    save(reference_book(PROJECTS, ["项目名称", "项目编号"], list), "reference", "projects.xlsx")

    project_header = ["QEVA Project Name", "*开始日", "*结束日", "*活动机制", "ProductCode",
                      "CustomerCode", "Roles", "InvestmentType", "InvestmentAmount"]
    save(sheet_book(project_header, [
        ["春节堆头 2024", "2024-01-15", "2024-02-25", "24K", "10000001,10000002",
         "C100001,C100003", "KAM", "堆头费", "250000"],
        ["开学季促销 2024", "2024-08-20", "2024-09-15", "18k", "10000003", "C100002",
         "KAM,Sales", "促销员费", "1,200"],
        ["新品试吃", "2024-05-01", "2024-05-31", "22K", "10000001", "C100001", "",
         "海报费", "800"],
    ], "项目"), "project", "project_east.xlsx")
    save(sheet_book(project_header, [
        ["华南夏季陈列", "2024-06-01", "2024-08-31", "24k", "20000001", "C200001,C200002",
         "Sales", "堆头费", "98000.5"],
        ["华南海报", "2024-07-01", "2024-07-31", "", "20000002", "C200002", "Trade",
         "未知类型", ""],
    ], "项目"), "project", "project_south.xlsx")

    full_header = ["QEVA Project Name", "QEVA Project ID", "Promotion Name",
                   "开始日", "结束日", "*开始日", "*结束日", "*进货开始", "*进货结束",
                   "SellOutStartDate", "SellOutEndDate", "sold to account code（Level5）",
                   "sold to account name（Level5）", "product code", "InvestmentType",
                   "*总配额", "*点数", "计划总额"]

    def full_row(project, pid, promo, dates, customer, cname, product, itype, qty, disc, amt):
        etrm, south, default = dates
        return [project, pid, promo, *etrm, *south, *default, "2024-03-01", "2024-03-31",
                customer, cname, product, itype, qty, disc, amt]

    etrm = ("2024-02-20", "2024-02-28")
    south = ("2024-02-18", "2024-02-27")
    default = ("2024-02-15", "2024-02-26")
    save(sheet_book(full_header, [
        full_row("春节堆头 2024", "QP-24001", "春节纸巾特惠", (etrm, south, default),
                 "C100001", "华润万家 上海", "10000001", "折扣", "1200", "0.15", "36000"),
        full_row("春节堆头 2024", "QP-24001", "春节湿巾买赠", (etrm, south, default),
                 "C100003", "大润发 杭州", "10000002", "促销员费", "300", "0.10", "4500"),
    ], "促销"), "promotion", "promo_east-ETRM.xlsx")
    save(sheet_book(full_header, [
        full_row("华南夏季陈列", "QP-24101", "夏季抽纸陈列", (etrm, south, default),
                 "C200001", "沃尔玛 深圳", "20000001", "堆头费", "800", "0.05", "12000"),
        full_row("华南夏季陈列", "QP-24101", "厨房纸海报", (etrm, south, default),
                 "C200002", "家乐福 广州", "20000002", "海报费", "150", "0.08", "2400"),
        full_row("华南夏季陈列", "QP-24101", "新客试用", (etrm, south, default),
                 "C200002", "家乐福 广州", "2000000X", "未知类型", "50", "0", "600"),
    ], "促销"), "promotion", "promo_south-SOUTH.xlsx")

    plain_header = ["QEVA Project Name", "Promotion Name", "*进货开始", "*进货结束",
                    "SellOutStartDate", "SellOutEndDate", "sold to account code（Level5）",
                    "product code", "InvestmentType", "*总配额", "*点数", "计划总额"]
    save(sheet_book(plain_header, [
        ["开学季促销 2024", "开学季卷纸特价", "2024-08-10", "2024-08-31", "2024-08-20",
         "2024-09-15", "C100002", "10000003", "折扣", "2000", "0.12", "48000"],
        ["开学季促销 2024", "开学季抽纸买赠", "2024-08-10", "2024-08-31", "2024-08-20",
         "2024-09-15", "C100001", "10000001", "促销员费", "600", "0.10", "9000"],
    ], "促销"), "promotion", "promo_plain.xlsx")


if __name__ == "__main__":
    main()
