// .xls workbooks as xlrd reads them and as the engine reads them, in one text form:
// "sheet\tNAME" lines, then "CELL\tKIND\tVALUE" for each cell with a value (s text,
// n number, d date-formatted number, b boolean, e error).
#pragma once

#include <cstdio>
#include <string>

#include "automation/utf8.h"
#include "engine/model/workbook_model.h"
#include "engine/numfmt/display_text.h"
#include "save_test_helpers.h"

namespace quillet::formats_test {

inline std::string XlsDumpScript() { return testing::SourceDir() + "/tests/fixtures/xls_dump.py"; }

// xlrd's view of the file ("error\t..." when xlrd refuses it).
inline std::string DumpXlsWithXlrd(const std::string& xls, const std::string& workDir) {
  std::string out = workDir + "/xlrd.txt";
  std::string command = testing::Python() + " '" + XlsDumpScript() + "' '" + xls + "' > '" +
                        out + "' 2>/dev/null";
  if (testing::RunCommand(command) != 0) return "(xlrd dump failed)";
  return testing::ReadFile(out);
}

// openpyxl's view of an .xlsx (one that LibreOffice made of an .xls) in the same form.
inline std::string DumpXlsxLikeXls(const std::string& xlsx, const std::string& workDir) {
  std::string out = workDir + "/openpyxl.txt";
  std::string command = testing::Python() + " '" + XlsDumpScript() + "' --xlsx '" + xlsx +
                        "' > '" + out + "' 2>/dev/null";
  if (testing::RunCommand(command) != 0) return "(openpyxl dump failed)";
  return testing::ReadFile(out);
}

inline std::string CellName(int32_t row, int32_t column) {
  std::string letters;
  for (int32_t n = column; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

inline std::string Escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string ErrorText(double number) {
  switch (static_cast<int>(number)) {
    case 2000: return "#NULL!";
    case 2007: return "#DIV/0!";
    case 2015: return "#VALUE!";
    case 2023: return "#REF!";
    case 2029: return "#NAME?";
    case 2036: return "#NUM!";
    case 2042: return "#N/A";
    default: return "#" + std::to_string(static_cast<int>(number) - 2000);
  }
}

// The engine's view of a workbook in the same form.
inline std::string DumpWorkbook(const Workbook& book) {
  std::string out;
  for (const auto& sheet : book.sheets()) {
    out += "sheet\t" + automation::ToUtf8(sheet->name()) + "\n";
    for (const auto& row : sheet->rows()) {
      for (const auto& entry : row.cells) {
        const Cell& cell = entry.cell;
        std::string line = CellName(row.index, entry.column) + "\t";
        char number[32];
        std::snprintf(number, sizeof number, "%.15g", cell.number);
        switch (cell.kind) {
          case CellKind::Empty: continue;
          case CellKind::Text: line += "s\t" + Escaped(automation::ToUtf8(book.TextAt(cell.text))); break;
          case CellKind::Number:
            line += engine::numfmt::IsDateFormat(book.styles()[cell.style].formatCode) ? "d\t" : "n\t";
            line += number;
            break;
          case CellKind::Boolean: line += cell.number ? "b\tTRUE" : "b\tFALSE"; break;
          case CellKind::Error: line += "e\t" + ErrorText(cell.number); break;
        }
        out += line + "\n";
      }
    }
  }
  return out;
}

}  // namespace quillet::formats_test
