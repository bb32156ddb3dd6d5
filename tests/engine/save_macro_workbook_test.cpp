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

// The content type [Content_Types].xml gives /xl/workbook.xml.
std::string MainContentType(const std::string& saved) {
  const std::string types = PartText(saved, "[Content_Types].xml");
  const std::string key = "PartName=\"/xl/workbook.xml\" ContentType=\"";
  size_t at = types.find(key);
  if (at == std::string::npos) return "(none)";
  at += key.size();
  return types.substr(at, types.find('"', at) - at);
}

TEST(SaveWorkbookKinds, EachExtensionGetsTheMainContentTypeOfItsKind) {
  const struct {
    const char* name;
    const char* type;
    bool macros;
  } cases[] = {
      {"book.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", false},
      {"book.xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml", true},
      {"book.xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false},
      {"book.XLTM", "application/vnd.ms-excel.template.macroEnabled.main+xml", true},
  };
  const std::string folder = ScratchDir("kinds");
  for (const auto& c : cases) {
    // A new workbook, and the macro-enabled fixture saved under the name.
    Workbook fresh;
    fresh.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
    const std::string path = folder + "/new-" + c.name;
    SaveWorkbookFile(fresh, path, kFormatOpenXml);
    EXPECT_EQ(MainContentType(quillet::testing::ReadFile(path)), c.type) << "new " << c.name;
    EXPECT_TRUE(OpenpyxlDump(path).ok) << c.name;
    const std::string saved = quillet::testing::ReadFile(SaveUnder(c.name));
    EXPECT_EQ(MainContentType(saved), c.type) << "macro fixture as " << c.name;
    EXPECT_EQ(zip::ZipArchive(saved).Find("xl/vbaProject.bin") != nullptr, c.macros) << c.name;
  }
}

}  // namespace
}  // namespace quillet::engine::formats
