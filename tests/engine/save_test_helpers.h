// Helpers of the format tests: workbooks built through the model, and read-back of
// saved files by LibreOffice and openpyxl.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/model/workbook_model.h"
#include "support/test_support.h"

namespace quillet::formats_test {

using engine::Cell;
using engine::CellKind;
using engine::Workbook;
using engine::Worksheet;

// A fresh folder for one test, removed with everything in it when the test ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) : path_(testing::MakeTempDir(tag)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::unique_ptr<Workbook> NewBook(const std::u16string& sheetName = u"Sheet1") {
  auto book = std::make_unique<Workbook>();
  book->sheets().push_back(std::make_unique<Worksheet>(sheetName));
  return book;
}

inline void PutText(Workbook& book, int sheet, int row, int column, const std::u16string& text) {
  Cell cell;
  cell.kind = CellKind::Text;
  cell.text = book.InternText(text);
  book.sheets()[sheet]->Set(row, column, cell);
}

inline void PutNumber(Workbook& book, int sheet, int row, int column, double value,
                      uint32_t style = 0) {
  Cell cell;
  cell.kind = CellKind::Number;
  cell.number = value;
  cell.style = style;
  book.sheets()[sheet]->Set(row, column, cell);
}

inline void PutBoolean(Workbook& book, int sheet, int row, int column, bool value) {
  Cell cell;
  cell.kind = CellKind::Boolean;
  cell.number = value ? 1 : 0;
  book.sheets()[sheet]->Set(row, column, cell);
}

inline std::string FixtureScript() {
  return testing::SourceDir() + "/tests/fixtures/formats_fixtures.py";
}

// Converts file to .xlsx with LibreOffice (private profile); returns the .xlsx path or
// "" when the conversion failed. infilter may be empty.
inline std::string ConvertToXlsx(const std::string& file, const std::string& infilter,
                                 const std::string& workDir) {
  std::string outDir = workDir + "/converted";
  std::string command = "soffice -env:UserInstallation=file://" + workDir +
                        "/lo-profile --headless --norestore";
  if (!infilter.empty()) command += " --infilter='" + infilter + "'";
  command += " --convert-to xlsx --outdir '" + outDir + "' '" + file + "' >/dev/null 2>&1";
  if (testing::RunCommand(command) != 0) return std::string();
  std::string name = file.substr(file.find_last_of('/') + 1);
  name = name.substr(0, name.rfind('.')) + ".xlsx";
  std::string result = outDir + "/" + name;
  return testing::ReadFile(result).empty() ? std::string() : result;
}

// openpyxl's view of an .xlsx: "sheet\tNAME" lines, then "CELL\tTYPE\tVALUE" lines.
inline std::string DumpXlsx(const std::string& xlsx, const std::string& workDir) {
  std::string out = workDir + "/dump.txt";
  std::string command = testing::Python() + " '" + FixtureScript() + "' dump '" + xlsx +
                        "' > '" + out + "'";
  if (testing::RunCommand(command) != 0) return "(dump failed)";
  return testing::ReadFile(out);
}

}  // namespace quillet::formats_test
