// Protection of a sheet and the locked flag of its cells' formats, as LibreOffice saves
// them in an Excel 97-2003 file made from an openpyxl workbook; a cell with a format and
// no value counts for the used range, as Excel counts it.
#include <gtest/gtest.h>

#include "engine/files/workbook_file.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

TEST(XlsProtection, ProtectedSheetUnlockedCellsAndFormattedEmptyCells) {
  TempFolder temp("xls-protection");
  const std::string& dir = temp.path();
  testing::WriteFile(dir + "/make.py",
                     "import sys, openpyxl\n"
                     "from openpyxl.styles import Protection, PatternFill\n"
                     "book = openpyxl.Workbook()\n"
                     "locked = book.active\n"
                     "locked.title = 'Locked'\n"
                     "locked['A1'] = 'fixed'\n"
                     "locked['B1'] = 'editable'\n"
                     "locked['B1'].protection = Protection(locked=False)\n"
                     "locked.protection.sheet = True\n"
                     "book.create_sheet('Open')['A1'] = 'free'\n"
                     "book['Open']['C5'].fill = PatternFill('solid', fgColor='FFFF00')\n"
                     "book.save(sys.argv[1])\n");
  ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + dir + "/make.py' '" + dir +
                                "/protected.xlsx'"),
            0);
  ASSERT_EQ(testing::RunCommand("soffice -env:UserInstallation=file://" + dir +
                                "/lo-profile --headless --norestore --convert-to xls --outdir '" +
                                dir + "' '" + dir + "/protected.xlsx' >/dev/null 2>&1"),
            0);
  auto book = engine::formats::OpenWorkbookFile(dir + "/protected.xls");
  ASSERT_EQ(book->sheets().size(), 2u);
  const Worksheet& locked = *book->sheets()[0];
  EXPECT_TRUE(locked.isProtected());
  EXPECT_FALSE(book->sheets()[1]->isProtected());
  EXPECT_TRUE(book->styles()[locked.At(1, 1).style].locked);
  EXPECT_FALSE(book->styles()[locked.At(1, 2).style].locked);
  EXPECT_TRUE(book->styles()[book->sheets()[1]->At(1, 1).style].locked);
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  ASSERT_TRUE(book->sheets()[1]->UsedBounds(firstRow, firstColumn, lastRow, lastColumn));
  EXPECT_EQ(firstRow, 1);
  EXPECT_EQ(firstColumn, 1);
  EXPECT_EQ(lastRow, 5);
  EXPECT_EQ(lastColumn, 3);
}

}  // namespace
}  // namespace quillet::formats_test
