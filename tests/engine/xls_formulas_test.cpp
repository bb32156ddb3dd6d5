// Formula texts decoded from .xls files of other producers, against the texts LibreOffice
// writes into an .xlsx of the same file (read by openpyxl).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "automation/utf8.h"
#include "engine/files/workbook_file.h"
#include "object_model_support.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

// "sheet\tNAME" lines, then "CELL\tTEXT" for each formula the engine holds.
std::string DumpFormulas(const Workbook& book) {
  std::string out;
  for (const auto& sheet : book.sheets()) {
    out += "sheet\t" + automation::ToUtf8(sheet->name()) + "\n";
    for (const auto& [key, formula] : sheet->formulas()) {
      int32_t row = static_cast<int32_t>(key >> 32), column = static_cast<int32_t>(key & 0xFFFFFFFF);
      out += CellName(row, column) + "\t" + automation::ToUtf8(formula.text) + "\n";
    }
  }
  return out;
}

std::set<std::string> LineSet(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind("sheet\t", 0) != 0) lines.insert(line);
  return lines;
}

// The differences that remain, each with its cause (file, cell).
struct KnownDifference {
  const char* file;
  const char* cell;
  const char* cause;
};
const KnownDifference kKnown[] = {
    // Excel 95's formula tokens are not decoded: those cells keep their cached results.
    {"Test95", "B6", "Excel 95 tokens"},
    {"Test95J", "B6", "Excel 95 tokens"},
    {"Test95J", "B7", "Excel 95 tokens"},
    {"Test1904_95", "B6", "Excel 95 tokens"},
    // An intersection of a sheet's own name with a workbook name: not decoded.
    {"namesdemo", "A6", "sheet-level name"},
    // A function of no known number, named by its first argument: LibreOffice gives
    // #NAME? for the name, Excel shows it as written.
    {"latin-1", "A1", "user-defined function"},
    // A boolean constant: LibreOffice writes it as the function TRUE().
    {"formula_result", "A4", "boolean constants"},
};

bool Known(const std::string& file, const std::string& line) {
  for (const KnownDifference& k : kKnown)
    if (file == k.file && line.rfind(std::string(k.cell) + "\t", 0) == 0) return true;
  return false;
}

TEST(XlsFormulas, TextsAreThoseLibreOfficeWrites) {
  TempFolder temp("xls-formulas");
  const std::string& dir = temp.path();
  std::string fixtures = testing::BuildDir() + "/xls-fixtures";
  ASSERT_EQ(testing::RunCommand("bash '" + testing::SourceDir() +
                                "/tests/fixtures/fetch_xls_fixtures.sh' '" + fixtures + "'"),
            0);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures))
    if (entry.path().extension() == ".xls" && entry.file_size() < 300000)
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::string command = "soffice -env:UserInstallation=file://" + dir +
                        "/lo-profile --headless --norestore --convert-to xlsx --outdir '" + dir +
                        "/lo'";
  for (const std::string& file : files) command += " '" + file + "'";
  ASSERT_EQ(testing::RunCommand(command + " >/dev/null 2>&1"), 0);
  size_t agreed = 0, total = 0;
  std::string report;
  for (const std::string& file : files) {
    std::string name = std::filesystem::path(file).stem().string();
    std::string dump = dir + "/formulas.txt";
    ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + XlsDumpScript() + "' --formulas '" +
                                  dir + "/lo/" + name + ".xlsx' > '" + dump + "'"),
              0);
    std::set<std::string> theirs = LineSet(testing::ReadFile(dump));
    std::set<std::string> ours = LineSet(DumpFormulas(*engine::formats::OpenWorkbookFile(file)));
    total += theirs.size();
    for (const std::string& line : theirs) {
      if (ours.count(line)) ++agreed;
      else if (!Known(name, line)) report += name + "  LibreOffice: " + line + "\n";
    }
    for (const std::string& line : ours)
      if (!theirs.count(line) && !Known(name, line)) report += name + "  ours: " + line + "\n";
  }
  std::printf("%zu of %zu formulas as LibreOffice writes them\n", agreed, total);
  EXPECT_GT(agreed, 400u);
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace quillet::formats_test

namespace quillet::formats_test {
namespace {

// Spreadsheet::WriteExcel stores 0 as every formula's result: opened through the object
// model, the decoded formulas are calculated (as Excel and LibreOffice do).
TEST(XlsFormulas, DecodedFormulasAreCalculated) {
  namespace om = engine::testing;
  std::string file = testing::BuildDir() + "/xls-fixtures/writeexcel-examples/a_simple.xls";
  ASSERT_EQ(testing::RunCommand("bash '" + testing::SourceDir() +
                                "/tests/fixtures/fetch_xls_fixtures.sh' '" +
                                testing::BuildDir() + "/xls-fixtures'"),
            0);
  EXPECT_EQ(engine::formats::OpenWorkbookFile(file)->sheets()[0]->At(8, 1).number, 0);
  om::Book book;
  auto workbook = om::Call(book.workbooks, automation::dispid::kWorkbooksOpen,
                           {om::Text(automation::ToUtf16(file))})
                      .object();
  auto sheet = om::GetObject(om::GetObject(workbook, automation::dispid::kWorkbookWorksheets),
                             automation::dispid::kCollectionItem, {automation::Variant::I2(1)});
  auto a8 = om::GetObject(sheet, automation::dispid::kWorksheetRange,
                          {om::Text(u"A8"), automation::Variant::Omitted()});
  auto a9 = om::GetObject(sheet, automation::dispid::kWorksheetRange,
                          {om::Text(u"A9"), automation::Variant::Omitted()});
  EXPECT_EQ(om::Get(a8, automation::dispid::kRangeFormula).text(), u"=A3+A6");
  EXPECT_NEAR(om::Get(a8, automation::dispid::kRangeValue).realValue(), 6.14159, 1e-9);
  EXPECT_EQ(om::Get(a9, automation::dispid::kRangeValue).text(), u"Yes");
}

}  // namespace
}  // namespace quillet::formats_test
