/*
 * Tests excel::Write, which puts a table on the selected sheet as arrays of text. WriteWorld
 * answers the chain Write goes through: UsedRange to find where to append, Range for the start
 * cell, Resize for the block, then the put of Value, whose array is kept. The tests read the start
 * cell and sizes from the call log and the cells from the kept array. They cover placement, tables
 * that need several blocks, progress and a failing host, and tables refused before the sheet is
 * touched.
 */
#include <gtest/gtest.h>

#include "excel/range_writing.h"
#include "fake_world.h"

namespace quillet::testing {
namespace {

namespace dispid = automation::dispid;
using automation::VarType;
using Rows = std::vector<std::vector<std::string>>;

// A sheet whose used range has usedRows rows; Range(start) and Resize are recorded, the
// block put into Value is kept.
struct WriteWorld : FakeWorld {
  explicit WriteWorld(int usedRows = 10) {
    auto used = SizedRange("used", log, usedRows, 3);
    sheets[0]->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
    start = std::make_shared<FakeObject>("start", log);
    block = std::make_shared<FakeObject>("block", log);
    sheets[0]->Returns(dispid::kWorksheetRange, InvokeKind::Get, Object(start));
    start->Returns(dispid::kRangeResize, InvokeKind::Get, Object(block));
    // The value being put is the last argument; the omitted one before it is Value's own optional
    // parameter. A second put replaces the first, so written holds only the latest block.
    block->On(dispid::kRangeValue, InvokeKind::Put, [this](const std::vector<Variant>& args) {
      written = args.back();
      return Variant();
    });
    SelectDirectly(0);
  }
  // Looks at the first Range call only, and gives an empty text when no start cell was asked for.
  std::string StartCell() const {
    const auto calls = CallsOf(*log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get);
    return calls.empty() ? "" : Ascii(calls[0].args.at(0));
  }
  Rows Written() const {
    Rows rows;
    // Before anything is put, written is still empty and the result has no rows.
    if (written.type() != VarType::ArrayOfVariant) return rows;
    const auto& a = *written.array();
    for (int r = a.rowLower(); r <= a.rowUpper(); ++r) {
      rows.emplace_back();
      for (int c = a.columnLower(); c <= a.columnUpper(); ++c) {
        // Empty cells must cross as strings too, so a cell of another type fails here even if its
        // text would match.
        EXPECT_EQ(a.At(r, c).type(), VarType::BStr);
        rows.back().push_back(Ascii(a.At(r, c)));
      }
    }
    return rows;
  }
  std::shared_ptr<FakeObject> start, block;
  Variant written;
};

// The empty Qty of row "b" shows that a gap in the data stays in its place in the block.
table::DataTable NameQty() {
  table::DataTable t;
  const Rows rows = {{"a", "1"}, {"b", ""}, {"c", "3"}};
  for (size_t r = 0; r < rows.size(); ++r) {
    t.SetCellByName("Name", static_cast<int>(r), rows[r][0], true);
    t.SetCellByName("Qty", static_cast<int>(r), rows[r][1], true);
  }
  return t;
}

TEST(Write, PlacesTheBlockByFreshnessStartCellAndOffset) {
  // The header goes out only to a fresh sheet, so appending leaves it off even with noHeader
  // false. Without a start cell, rows go below the used range: 10 used rows give A11, and an empty
  // sheet, whose used range still counts 1 row, gives A2. A positive offset drops that many
  // columns from the left, a negative one puts empty columns there, and a text that is no number
  // counts as 0.
  const struct {
    const char* label;
    bool noHeader, fresh;
    std::string topLeft, offset;
    int usedRows;
    std::string start;
    Rows block;
  } cases[] = {
      {"fresh", false, true, "", "", 10, "A1", {{"Name", "Qty"}, {"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"fresh at C5", false, true, "C5", "", 10, "C5", {{"Name", "Qty"}, {"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"fresh, no header", true, true, "", "", 10, "A1", {{"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"append", false, false, "", "", 10, "A11", {{"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"append to empty sheet", false, false, "", "", 1, "A2", {{"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"existing at C5", false, false, "C5", "", 10, "C5", {{"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"offset 1", false, true, "", "1", 10, "A1", {{"Qty"}, {"1"}, {""}, {"3"}}},
      {"offset -1", false, true, "", "-1", 10, "A1", {{"", "Name", "Qty"}, {"", "a", "1"}, {"", "b", ""}, {"", "c", "3"}}},
      {"offset not a number", false, true, "", "x", 10, "A1", {{"Name", "Qty"}, {"a", "1"}, {"b", ""}, {"c", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteWorld world(c.usedRows);
    // The offset option's text as the component reads it.
    world.session.settings.dataOffset = table::TextToInt(c.offset, 0);
    const table::DataTable t = NameQty();
    table::WideText message;
    ASSERT_EQ(CodeOf(excel::Write(world.session, &t, c.noHeader, c.fresh, c.topLeft), message), 0);
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(world.StartCell(), c.start);
    EXPECT_TRUE(CallsOf(*world.log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get)[0].args.at(1).IsOmitted());
    const auto resize = CallsOf(*world.log, "start", dispid::kRangeResize, InvokeKind::Get);
    ASSERT_EQ(resize.size(), 1u);
    ASSERT_EQ(resize[0].args.size(), 2u);
    // Both sizes are sent as 16-bit integers, which hold at most 32767; taller tables therefore
    // have to go in several blocks.
    EXPECT_EQ(resize[0].args[0].type(), VarType::I2);
    EXPECT_EQ(resize[0].args[1].type(), VarType::I2);
    EXPECT_EQ(resize[0].args[0].intValue(), static_cast<int>(c.block.size()));
    EXPECT_EQ(resize[0].args[1].intValue(), static_cast<int>(c.block[0].size()));
    const auto put = CallsOf(*world.log, "block", dispid::kRangeValue, InvokeKind::Put);
    ASSERT_EQ(put.size(), 1u);
    ASSERT_EQ(put[0].args.size(), 2u);
    EXPECT_TRUE(put[0].args[0].IsOmitted());
    ASSERT_EQ(world.written.type(), VarType::ArrayOfVariant);
    // The arrays written count rows and columns from 0, unlike the arrays in the reading tests,
    // which start at 1.
    EXPECT_EQ(world.written.array()->rowLower(), 0);
    EXPECT_EQ(world.written.array()->columnLower(), 0);
    EXPECT_EQ(world.Written(), c.block);
    // After a write the session holds the resized block, not the start cell.
    EXPECT_EQ(world.session.excelRange.object(), world.block);
  }
}

TEST(Write, AppendsBelowAUsedRangeThatBeginsBelowRowOne) {
  // Used ranges of 10 rows starting at row 1, 3 and 20: the rows go just below each.
  const std::pair<int, std::string> cases[] = {{1, "A11"}, {3, "A13"}, {20, "A30"}};
  for (const auto& [firstRow, start] : cases) {
    SCOPED_TRACE(firstRow);
    WriteWorld world(10);
    auto used = SizedRange("used", world.log, 10, 3);
    // The next free row is the first row plus the row count: 3 + 10 = 13. The count alone would
    // give 11 and overwrite the last two used rows.
    used->Returns(dispid::kRangeRow, InvokeKind::Get, Variant::I4(firstRow));
    // Takes the place of the answer set up by the WriteWorld constructor, so it has to come before
    // the call to Write.
    world.sheets[0]->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
    const table::DataTable t = NameQty();
    table::WideText message;
    ASSERT_EQ(CodeOf(excel::Write(world.session, &t, false, false, ""), message), 0);
    EXPECT_EQ(world.StartCell(), start);
  }
}

// A table taller than 32767 rows goes in consecutive blocks, each placed from the start
// cell fixed once, the header with the first block only.
TEST(Write, LargeTablesGoInBlocksBelowOneAnother) {
  // With 70000 rows the table needs three blocks: two full ones and a rest.
  table::DataTable tall;
  for (int r = 0; r < 70000; ++r) {
    tall.SetCellByName("N", r, "r" + std::to_string(r), true);
    tall.SetCellByName("M", r, "", true);
  }
  // On a fresh sheet the header takes one row of the first block, which leaves 32766 data rows, so
  // the second block begins with r32766 at A32768. In total 32767 + 32767 + 4467 = 70001 rows,
  // header included. Appending has no header, so the second block begins with r32767 and the last
  // one is a row shorter. From $C$5 the next start is 5 + 32767 = 32772, written without dollar
  // signs.
  const struct {
    const char* label;
    bool fresh;
    std::string topLeft;
    std::vector<std::string> starts;
    std::vector<int> rows;
    std::vector<std::string> firstCells;
  } cases[] = {
      {"fresh sheet", true, "", {"A1", "A32768", "A65535"}, {32767, 32767, 4467}, {"N", "r32766", "r65533"}},
      {"below a used range", false, "", {"A11", "A32778", "A65545"}, {32767, 32767, 4466}, {"r0", "r32767", "r65534"}},
      {"from $C$5", true, "$C$5", {"C5", "C32772", "C65539"}, {32767, 32767, 4467}, {"N", "r32766", "r65533"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteWorld world;
    std::vector<int> rows;
    std::vector<std::string> firstCells;
    // Replaces the world's own handler, which would keep only the last block; here each put adds
    // its height and its top left cell.
    world.block->On(dispid::kRangeValue, InvokeKind::Put, [&](const std::vector<Variant>& args) {
      const auto& a = *args.back().array();
      rows.push_back(a.rowUpper() - a.rowLower() + 1);
      EXPECT_EQ(a.columnUpper() - a.columnLower() + 1, 2);
      firstCells.push_back(Ascii(a.At(a.rowLower(), a.columnLower())));
      return Variant();
    });
    table::WideText message;
    ASSERT_EQ(CodeOf(excel::Write(world.session, &tall, false, c.fresh, c.topLeft), message), 0)
        << std::string(message.begin(), message.end());
    std::vector<std::string> starts;
    for (const auto& call : CallsOf(*world.log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get))
      starts.push_back(Ascii(call.args.at(0)));
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(firstCells, c.firstCells);
    // The used range is asked once at most, before the first block.
    EXPECT_EQ(CallsOf(*world.log, "sheet0", dispid::kWorksheetUsedRange, InvokeKind::Get).size(),
              c.fresh ? 0u : 1u);
  }
}

TEST(Write, LargeBlocksArriveWholeWithTheirProgressInOrder) {
  // Enough cells that the block's texts are made in runs at once (in one block, and past
  // one progress step); texts in the code page (the table's own), empty cells, a header.
  const int rows = 30000;
  table::DataTable t;
  for (int r = 0; r < rows; ++r) {
    t.SetCellByName("N", r, "r" + std::to_string(r), true);
    t.SetCellByName("Empty", r, r % 5 ? "" : "x", true);
    t.SetCellByName("Name", r, "\xD6\xD0" + std::to_string(r % 977), true);  // U+4E2D in 936
    t.SetCellByName("Last", r, std::to_string(rows - r), true);
  }
  struct Progress final : excel::JobEvents {
    void OnValue(const char16_t*, const char16_t*, excel::ValuePosition) override {}
    void OnNotice(excel::ResultCode, const table::WideText&) override {}
    void OnProgress(const table::WideText&) override {}
    void OnCause(excel::ResultCode, const table::WideText&) override {}
    void OnStepProgress(const table::WideText& text) override {
      // Counts the steps already taken: 0 fails at the first one, while -1 becomes the largest
      // size_t and is never reached.
      if (steps.size() == static_cast<size_t>(throwAt)) throw std::runtime_error("host failed");
      steps.push_back(text);
    }
    std::vector<table::WideText> steps;
    int throwAt = -1;
  };
  // This is 30001 * 4 = 120004 cells, the header's included. One step of 100000 fits into that, so
  // a single progress text is expected and none for the total.
  const int64_t cells = int64_t{rows + 1} * 4;
  {
    WriteWorld world;
    Progress progress;
    ASSERT_EQ(CodeOf(excel::Write(world.session, &t, false, true, "", &progress)), 0);
    ASSERT_EQ(world.written.type(), VarType::ArrayOfVariant);
    const auto& a = *world.written.array();
    ASSERT_EQ(a.rowUpper() - a.rowLower() + 1, rows + 1);
    ASSERT_EQ(a.columnUpper() - a.columnLower() + 1, 4);
    int wrong = 0;
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c < 4; ++c) {
        const Variant& v = a.At(a.rowLower() + r, a.columnLower() + c);
        const table::WideText want = table::NarrowToWide(
            r == 0 ? t.ColumnName(c) : std::string(t.CellAt(table::ColumnIndex(c), table::RowIndex(r - 1))));
        // Every wrong cell is counted, but only the first three are reported one by one, so a
        // shifted block does not flood the output.
        if ((v.type() != VarType::BStr || v.text() != want) && ++wrong <= 3)
          ADD_FAILURE() << "row " << r << " column " << c;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(progress.steps, std::vector<table::WideText>{excel::CellProgressText("Writing", 100000, cells)});
  }
  {
    // A host that fails at the step: the block is never put.
    WriteWorld world;
    Progress failing;
    failing.throwAt = 0;
    EXPECT_THROW(excel::Write(world.session, &t, false, true, "", &failing), std::runtime_error);
    EXPECT_TRUE(failing.steps.empty());
    // The progress comes while the texts are being made, before the put, so a host that throws
    // there leaves the sheet's cells as they were.
    EXPECT_TRUE(CallsOf(*world.log, "block", dispid::kRangeValue, InvokeKind::Put).empty());
  }
}

TEST(Write, RefusesWhatDoesNotFitBeforeTouchingTheSheet) {
  table::DataTable tall;
  // Setting row 32766 makes the table grow to 32767 rows; with the header it is one row too tall
  // for a single block.
  tall.SetCellByName("N", 32766, "last", true);  // 32767 rows, plus a header row
  table::DataTable wide;
  for (int c = 0; c < 16385; ++c)
    wide.SetCell(table::ColumnIndex(c), table::RowIndex(0), "x", true);
  table::DataTable fullSheet;
  fullSheet.SetCellByName("N", 1048575, "last", true);  // a sheet's rows, plus a header row
  // The same height as tall, but written without a header below, so it just fits.
  table::DataTable fits;
  fits.SetCellByName("N", 32766, "last", true);
  const table::DataTable nameQty = NameQty();
  table::DataTable columnsOnly;
  columnsOnly.AddColumn("Name", "");
  // A table of two blocks needs a start cell from which the second row number can be worked out;
  // the name "Start" and the range "A1:B2" do not give one, so the tall table is refused there. An
  // offset equal to the 2 columns leaves nothing to write. A table without rows and a missing
  // table give the same code but no text.
  const struct {
    const char* label;
    const table::DataTable* table;
    bool fresh;
    std::string offset;
    std::string topLeft;
    int result;
    bool hasMessage;
  } cases[] = {
      {"32768 rows from a name, not a cell", &tall, true, "", "Start", 16, true},
      {"32768 rows from a range", &tall, true, "", "A1:B2", 16, true},
      {"32767 rows without header", &fits, false, "", "", 0, false},
      {"more columns than a sheet", &wide, true, "", "", 16, true},
      {"more rows than a sheet", &fullSheet, true, "", "", 16, true},
      {"offset = columns", &nameQty, true, "2", "", 16, true},
      {"offset beyond columns", &nameQty, true, "5", "", 16, true},
      {"no rows", &columnsOnly, true, "", "", 16, false},
      {"no table", nullptr, true, "", "", 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteWorld world;
    // The offset option's text as the component reads it.
    world.session.settings.dataOffset = table::TextToInt(c.offset, 0);
    table::WideText message;
    EXPECT_EQ(CodeOf(excel::Write(world.session, c.table, false, c.fresh, c.topLeft), message),
              c.result);
    if (c.result != 0) {
      EXPECT_TRUE(CallsOf(*world.log, "block", dispid::kRangeValue, InvokeKind::Put).empty());
      // Not even the start cell is asked for, so the size and the start address must be checked
      // before the first block begins.
      EXPECT_TRUE(CallsOf(*world.log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get).empty());
    }
    EXPECT_EQ(!message.empty(), c.hasMessage);
    if (c.hasMessage) {
      EXPECT_EQ(message.rfind(u"[Quillet::Write]Failed! ", 0), 0u);
    }
  }
}

TEST(Write, NoSheetGivesSixteen) {
  // No sheet is attached to the session here; Write has to notice that before its first call,
  // which the empty log shows.
  FakeWorld world;
  const table::DataTable t = NameQty();
  table::WideText message;
  EXPECT_EQ(CodeOf(excel::Write(world.session, &t, false, true, ""), message), 16);
  EXPECT_TRUE(world.log->empty());
}

}  // namespace
}  // namespace quillet::testing
