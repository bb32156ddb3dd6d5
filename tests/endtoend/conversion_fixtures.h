// Fixture workbooks for the conversion tests, written by openpyxl at test time, and
// readers of the conversion's outputs that use tools independent of the module: glibc's
// iconv for the code page 936 CSV files, openpyxl for the check workbooks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

using Rows = std::vector<std::vector<std::string>>;  // UTF-8 texts

struct SheetSpec {
  std::string name;
  Rows rows;  // the first row is the header
};

// Writes each workbook (path, sheets) with openpyxl; every cell a text cell. Returns
// false when the interpreter failed.
bool WriteWorkbooks(const std::vector<std::pair<std::string, std::vector<SheetSpec>>>& books);

// The CSV file decoded from code page 936 and split into records and fields; sets ok to
// false when the bytes are not valid code page 936 or a record does not end in CR LF.
Rows ReadCsv(const std::string& path, bool& ok);

// The first worksheet of an .xlsx file as openpyxl reads it (empty cells as "").
Rows ReadXlsx(const std::string& path);

// UTF-8 text to code page 936 bytes (glibc iconv).
std::string ToCp936(const std::string& utf8);

}  // namespace quillet::testing

namespace quillet::testing {

// A temporary tree for one conversion run: in/ (inputs) and out/ (destDir) below root,
// and the paths of a mapping workbook and product, customer and project reference
// workbooks shared by all trees of the program. Each reference workbook has the sheets
// "8021" and then "8011" in tab order:
//   products   8021: 000000000020000001 维达抽纸
//              8011: 000000000010000001 清风纸巾, 000000000010000002 清风湿巾, P-77 短码产品
//   customers  8021: C200001 沃尔玛 深圳
//              8011: C100001 华润万家, C100002 永辉超市      (names in column H)
//   projects   8021: 华南陈列 QP-201
//              8011: 春节堆头 QP-101
//   mapping    折扣 (IT03, then a later row IT05), 堆头费 (IT01)
struct ConversionTree {
  std::string root, in, out, mapping, products, customers, projects;
};
// Empty root when writing the workbooks failed.
ConversionTree MakeConversionTree(const std::string& tag);

// The mapping rows of MakeConversionTree: investmenttypeid and the six other fields.
extern const std::vector<std::string> kMappingHeader;

}  // namespace quillet::testing
