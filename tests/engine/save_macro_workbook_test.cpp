// Saving a macro-enabled workbook as Open XML: the target name decides whether the
// macros stay (.xlsm) or the package becomes a plain workbook (.xlsx).
#include <gtest/gtest.h>

#include "engine/files/workbook_file.h"
#include "engine/zip/zip_archive.h"
#include "support/test_support.h"
#include "xlsx_test_fixtures.h"

namespace quillet::engine::formats {
namespace {

using namespace testing_support;

// Opens the macro fixture from a file and saves it under name; returns the saved path.
std::string SaveUnder(const std::string& name) {
  const std::string folder = ScratchDir("macro-save");
  const std::string source = folder + "/source.xlsm";
  quillet::testing::WriteFile(source, FixtureBytes("macro.xlsm"));
  auto book = OpenWorkbookFile(source);
  const std::string target = folder + "/" + name;
  SaveWorkbookFile(*book, target, kFormatOpenXml);
  return target;
}

TEST(SaveMacroWorkbook, KeepsItsProjectUnderAnXlsmName) {
  const std::string saved = quillet::testing::ReadFile(SaveUnder("kept.XLSM"));
  zip::ZipArchive package(saved);
  EXPECT_NE(package.Find("xl/vbaProject.bin"), nullptr);
  EXPECT_NE(PartText(saved, "[Content_Types].xml").find("macroEnabled"), std::string::npos);
}

TEST(SaveMacroWorkbook, BecomesAPlainWorkbookUnderAnXlsxName) {
  const std::string path = SaveUnder("plain.xlsx");
  const std::string saved = quillet::testing::ReadFile(path);
  zip::ZipArchive package(saved);
  EXPECT_EQ(package.Find("xl/vbaProject.bin"), nullptr);
  EXPECT_EQ(PartText(saved, "[Content_Types].xml").find("macroEnabled"), std::string::npos);
  Dump dump = OpenpyxlDump(path);
  EXPECT_TRUE(dump.ok);
}

}  // namespace
}  // namespace quillet::engine::formats
