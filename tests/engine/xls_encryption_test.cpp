// Excel 97-2003 files that LibreOffice encrypted: under Excel's built-in default password
// they open as the same workbook saved without a password; under any other they fail.
#include <gtest/gtest.h>

#include "automation/automation_error.h"
#include "engine/files/workbook_file.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

using engine::formats::OpenWorkbookFile;

// LibreOffice's export of source to target (with a password when one is given).
bool Export(const std::string& source, const std::string& target, const std::string& password,
            const std::string& dir) {
  std::string command;
  if (password.empty()) {
    command = "soffice -env:UserInstallation=file://" + dir +
              "/lo-profile --headless --norestore --convert-to xls --outdir '" + dir + "' '" +
              source + "' >/dev/null 2>&1";
  } else {
    command = testing::Python() + " '" + testing::SourceDir() +
              "/tests/fixtures/xls_with_password.py' '" + source + "' '" + target + "' '" +
              password + "' '" + dir + "/lo-profile' >/dev/null 2>&1";
  }
  return testing::RunCommand(command) == 0 && !testing::ReadFile(target).empty();
}

TEST(XlsEncryption, DefaultPasswordOpensAnyOtherIsRefused) {
  TempFolder temp("xls-encrypted");
  const std::string& dir = temp.path();
  std::string source = dir + "/fixture.xlsx";
  ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + FixtureScript() +
                                "' make-xls-source '" + source + "'"),
            0);
  ASSERT_TRUE(Export(source, dir + "/fixture.xls", "", dir));
  ASSERT_TRUE(Export(source, dir + "/default.xls", "VelvetSweatshop", dir));
  ASSERT_TRUE(Export(source, dir + "/other.xls", "secret", dir));
  std::string plain = DumpWorkbook(*OpenWorkbookFile(dir + "/fixture.xls"));
  EXPECT_NE(plain.find("A2\ts\t\u4e2d\u6587"), std::string::npos);
  EXPECT_EQ(DumpWorkbook(*OpenWorkbookFile(dir + "/default.xls")), plain);
  try {
    OpenWorkbookFile(dir + "/other.xls");
    ADD_FAILURE() << "a file encrypted with another password opened";
  } catch (const automation::AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("password protected"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quillet::formats_test
