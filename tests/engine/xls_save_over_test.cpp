// Saving a workbook read from an .xls file as .xls again: over its own file only when
// the writer keeps everything the file held.
#include <gtest/gtest.h>

#include "automation/automation_error.h"
#include "engine/files/workbook_file.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

using engine::formats::kFormatExcel8;
using engine::formats::OpenWorkbookFile;
using engine::formats::SaveWorkbookFile;

std::string LibreOfficeXls(const std::string& source, const std::string& dir) {
  std::string command = "soffice -env:UserInstallation=file://" + dir +
                        "/lo-profile --headless --norestore --convert-to xls --outdir '" + dir +
                        "' '" + source + "' >/dev/null 2>&1";
  if (testing::RunCommand(command) != 0) return std::string();
  std::string xls = source.substr(0, source.rfind('.')) + ".xls";
  return testing::ReadFile(xls).empty() ? std::string() : xls;
}

TEST(XlsSaveOver, WorkbookWithFormulasIsNotSavedOverItsOwnFile) {
  TempFolder temp("xls-save-over");
  const std::string& dir = temp.path();
  std::string source = dir + "/fixture.xlsx";
  ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + FixtureScript() +
                                "' make-xls-source '" + source + "'"),
            0);
  std::string xls = LibreOfficeXls(source, dir);
  ASSERT_FALSE(xls.empty());
  const std::string before = testing::ReadFile(xls);
  auto book = OpenWorkbookFile(xls);
  try {
    SaveWorkbookFile(*book, xls, kFormatExcel8);
    ADD_FAILURE() << "saved over its own file";
  } catch (const automation::AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("holds formulas"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testing::ReadFile(xls), before);
  // Under another name the values and formats are saved, as xlrd reads them.
  SaveWorkbookFile(*book, dir + "/copy.xls", kFormatExcel8);
  EXPECT_EQ(DumpXlsWithXlrd(dir + "/copy.xls", dir), DumpXlsWithXlrd(xls, dir));
}

TEST(XlsSaveOver, WorkbookOfValuesIsSavedOverItsOwnFile) {
  TempFolder temp("xls-save-values");
  const std::string& dir = temp.path();
  testing::WriteFile(dir + "/plain.csv", "Name,Qty\napple,3\n");
  std::string xls = LibreOfficeXls(dir + "/plain.csv", dir);
  ASSERT_FALSE(xls.empty());
  auto book = OpenWorkbookFile(xls);
  PutNumber(*book, 0, 2, 2, 4);
  SaveWorkbookFile(*book, xls, kFormatExcel8);
  EXPECT_EQ(DumpXlsWithXlrd(xls, dir), "sheet\tplain\nA1\ts\tName\nB1\ts\tQty\nA2\ts\tapple\nB2\tn\t4\n");
}

}  // namespace
}  // namespace quillet::formats_test
