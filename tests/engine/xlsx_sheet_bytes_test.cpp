// The stored bytes of read sheets let go of: a save takes them from the file again while
// it is the one read, and writes those sheets from their cells once it is not.
#include <gtest/gtest.h>

#include "engine/files/workbook_file.h"
#include "engine/xlsx/xlsx_package.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_sheet_bytes.h"
#include "platform/platform.h"
#include "xlsx_test_fixtures.h"

namespace quillet::engine::formats {
namespace {

using namespace testing_support;

const char* const kFixtures[] = {"preserve.xlsx", "handmade_stream.xlsx", "lo/values.xlsx"};
// Those of them that openpyxl reads.
const char* const kOpenpyxlFixtures[] = {"preserve.xlsx", "lo/values.xlsx", "values.xlsx"};

// The fixture as a file of its own, read, with the bytes of its sheets let go of.
struct ReadBook {
  std::string path;
  std::unique_ptr<Workbook> book;
  XlsxPackage* package = nullptr;
};
ReadBook ReadLettingGo(const std::string& fixture, const std::string& folder) {
  ReadBook read;
  read.path = folder + "/book.xlsx";
  quillet::testing::WriteFile(read.path, FixtureBytes(fixture));
  const platform::FileStamp stamp = platform::StampOfFile(read.path);
  read.book = ReadXlsx(quillet::testing::ReadFile(read.path));
  LetGoOfSheetBytes(*read.book, read.path, stamp, 0);
  read.package = dynamic_cast<XlsxPackage*>(read.book->source().get());
  return read;
}

TEST(XlsxSheetBytes, UnchangedFileGivesTheSameSaveAsKeepingThem) {
  for (const std::string fixture : kFixtures) {
    const std::string folder = ScratchDir("sheet-bytes");
    ReadBook read = ReadLettingGo(fixture, folder);
    ASSERT_NE(read.package, nullptr) << fixture;
    ASSERT_FALSE(read.package->droppedParts.empty()) << fixture;
    for (const auto& part : read.package->droppedParts)
      EXPECT_EQ(read.package->archive->Find(part)->compressedSize, 0u) << fixture << " " << part;
    EXPECT_LT(read.package->bytes.size(), FixtureBytes(fixture).size()) << fixture;
    // A cell changed on the first sheet; the others are copied as stored.
    read.book->sheets()[0]->Set(1, 1, Cell{CellKind::Number, 0, 7, 0});
    SaveWorkbookFile(*read.book, folder + "/let_go.xlsx", kFormatOpenXml);

    auto kept = ReadXlsx(FixtureBytes(fixture));
    kept->sheets()[0]->Set(1, 1, Cell{CellKind::Number, 0, 7, 0});
    SaveWorkbookFile(*kept, folder + "/kept.xlsx", kFormatOpenXml);
    EXPECT_EQ(quillet::testing::ReadFile(folder + "/let_go.xlsx"),
              quillet::testing::ReadFile(folder + "/kept.xlsx"))
        << fixture;
  }
}

TEST(XlsxSheetBytes, ChangedFileHasTheSheetsWrittenFromTheirCells) {
  for (const std::string fixture : kOpenpyxlFixtures) {
    const std::string folder = ScratchDir("sheet-bytes");
    ReadBook read = ReadLettingGo(fixture, folder);
    quillet::testing::WriteFile(read.path, "replaced by another program");
    SaveWorkbookFile(*read.book, folder + "/saved.xlsx", kFormatOpenXml);
    quillet::testing::WriteFile(folder + "/original.xlsx", FixtureBytes(fixture));
    // openpyxl finds every cell as in the file that was read.
    Dump before = OpenpyxlDump(folder + "/original.xlsx");
    Dump after = OpenpyxlDump(folder + "/saved.xlsx");
    ASSERT_TRUE(before.ok && after.ok) << fixture;
    EXPECT_EQ(after.sheetNames, before.sheetNames) << fixture;
    ASSERT_EQ(after.cells.size(), before.cells.size()) << fixture;
    for (const auto& [ref, cell] : before.cells) {
      const DumpedCell& other = after.cells[ref];
      EXPECT_EQ(other.type, cell.type) << fixture << " " << ref;
      EXPECT_EQ(other.value, cell.value) << fixture << " " << ref;
      EXPECT_EQ(other.numberFormat, cell.numberFormat) << fixture << " " << ref;
    }
  }
}

TEST(XlsxSheetBytes, SmallSheetsKeepTheirBytes) {
  const std::string path = ScratchDir("sheet-bytes") + "/small.xlsx";
  quillet::testing::WriteFile(path, FixtureBytes("values.xlsx"));
  auto book = OpenWorkbookFile(path);
  const auto* package = dynamic_cast<const XlsxPackage*>(book->source().get());
  ASSERT_NE(package, nullptr);
  EXPECT_TRUE(package->droppedParts.empty());
}

}  // namespace
}  // namespace quillet::engine::formats
