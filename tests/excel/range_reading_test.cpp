/*
 * Tests excel::Read, which copies a block of the used range into a DataTable, and
 * excel::DeliverTable, which hands a table's cells to the host. ReadWorld selects a sheet whose
 * used range answers with a prepared Variant, and whose Range answers with a fake sized after the
 * requested corner. The fakes share one log, which the tests compare with the table to see that
 * values cross in one call. The large cases bring in work on several threads, where cell order,
 * progress and the first failure must come out as in a sequential run.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "excel/range_reading.h"
#include "fake_world.h"
#include "support/recording_events.h"

namespace quillet::testing {
namespace {

namespace dispid = automation::dispid;

// Row and column numbers of an A1-style address such as "C5".
std::pair<int, int> RowColumn(const std::string& address) {
  int column = 0;
  size_t i = 0;
  for (; i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])); ++i) {
    // Letters are digits from 1 to 26 with no zero, so "AB" gives 1, then 1 * 26 + 2 = 28. Lower
    // case counts the same.
    column = column * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
  }
  // The rest must begin with the row number: "C5" gives {5, 3}, while an address with dollar signs
  // stops the letter loop at once and makes stoi throw.
  return {std::stoi(address.substr(i)), column};
}

// A sheet whose used range starts at (firstRow, firstColumn) and holds values; Range
// ("A1", x) answers the size of A1:x.
struct ReadWorld : FakeWorld {
  explicit ReadWorld(Variant values, int firstRow = 1, int firstColumn = 1) {
    used = std::make_shared<FakeObject>("used", log);
    used->Returns(dispid::kRangeValue, InvokeKind::Get, std::move(values));
    used->Returns(dispid::kRangeRow, InvokeKind::Get, Variant::I4(firstRow));
    used->Returns(240, InvokeKind::Get, Variant::I4(firstColumn));
    sheets[0]->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
    // Only the second argument matters: A1:x has as many rows and columns as the row and column
    // numbers of x, so "C5" is answered with a range of 5 rows and 3 columns. The handler keeps a
    // pointer to this world, which must therefore stay where it is while the sheet is in use.
    sheets[0]->On(dispid::kWorksheetRange, InvokeKind::Get, [this](const std::vector<Variant>& args) {
      const auto rc = RowColumn(Ascii(args.at(1)));
      return Object(SizedRange("corner", log, rc.first, rc.second));
    });
    // Read works on the session's selected sheet, so it is attached here without opening a file;
    // that also keeps opening calls out of the log the tests count.
    SelectDirectly(0);
  }
  std::shared_ptr<FakeObject> used;
};

// The column names come first as row 0, then the data rows. A table without columns therefore
// gives one empty row, not an empty list.
std::vector<std::vector<std::string>> Contents(const table::DataTable& t) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (int c = 0; c < t.ColumnCount(); ++c) header.push_back(t.ColumnName(c));
  rows.push_back(header);
  for (int r = 0; r < t.RowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t.ColumnCount(); ++c)
      row.push_back(t.GetCell(table::ColumnIndex(c), table::RowIndex(r)));
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(Read, BlocksFromTheUsedRange) {
  const Rows sheet = {{"Name", "", "Qty"}, {"a", "1", "2"}, {"", "", ""}, {"b", "3", "4"}};
  // A blank header cell takes the letter of its sheet column: with top left B1 the first column of
  // the block is still named "B", not "A". With noHeader the names are the table's prefix and a
  // number from 0, and the first row stays data. A corner past the array, such as D5, widens the
  // block with empty cells, and the added column is named "D".
  const struct {
    const char* label;
    bool noHeader, padHeaderOnly;
    std::string topLeft, bottomRight;
    Rows expected;
  } cases[] = {
      {"whole", false, false, "", "", {{"Name", "B", "Qty"}, {"a", "1", "2"}, {"", "", ""}, {"b", "3", "4"}}},
      {"no header", true, false, "", "", {{"Column_0", "Column_1", "Column_2"}, {"Name", "", "Qty"}, {"a", "1", "2"}, {"", "", ""}, {"b", "3", "4"}}},
      {"TL A2", false, false, "A2", "", {{"a", "1", "2"}, {"", "", ""}, {"b", "3", "4"}}},
      {"BR B2", false, false, "", "B2", {{"Name", "B"}, {"a", "1"}}},
      {"TL B1 BR C2", false, false, "B1", "C2", {{"B", "Qty"}, {"1", "2"}}},
      {"header only", false, false, "", "C1", {{"Name", "B", "Qty"}}},
      {"header only padded", false, true, "", "C1", {{"Name", "B", "Qty"}, {"", "", ""}}},
      {"beyond the array", false, false, "", "D5", {{"Name", "B", "Qty", "D"}, {"a", "1", "2", ""}, {"", "", "", ""}, {"b", "3", "4", ""}, {"", "", "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReadWorld world(Block(sheet));
    table::DataTable t("Column_");
    table::WideText message;
    ASSERT_EQ(CodeOf(excel::Read(world.session, &t, c.noHeader, c.padHeaderOnly, c.topLeft, c.bottomRight), message), 0);
    EXPECT_EQ(Contents(t), c.expected);
    EXPECT_TRUE(message.empty());
    // The values cross in one call; nothing is asked per cell.
    EXPECT_EQ(CallsOf(*world.log, "used", dispid::kRangeValue, InvokeKind::Get).size(), 1u);
    EXPECT_TRUE(CallsOf(*world.log, "used", dispid::kRangeValue, InvokeKind::Get)[0].args.at(0).IsOmitted());
    const size_t corners = (c.topLeft.empty() ? 0u : 1u) + (c.bottomRight.empty() ? 0u : 1u);
    // A whole read makes two calls and each given corner adds five, so one corner gives 7 and two
    // give 12. Any call made per cell would break the total.
    EXPECT_EQ(world.log->size(), 2u + 5u * corners);
    // After a read the session holds the used range itself, not one of the corner ranges.
    EXPECT_EQ(world.session.excelRange.object(), world.used);
  }
}

TEST(Read, AddressesIndexTheArrayAsIfTheUsedRangeBeganAtA1) {
  // Used range B3:D5; TL B3 is array element (3, 2), the sheet's cell C5.
  ReadWorld world(Block({{"h1", "h2", "h3"}, {"x", "y", "z"}, {"p", "q", "r"}}), 3, 2);
  table::DataTable t;
  table::WideText message;
  // The block runs from element (3, 2) to the array's end, so it is just "q" and "r". Being the
  // first row of the block they become the column names, and no data row is left.
  ASSERT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "B3", ""), message), 0);
  EXPECT_EQ(Contents(t), (Rows{{"q", "r"}}));
}

TEST(Read, SingleCellUsedRangeIsOneByOneBlock) {
  // Here the used range answers with a bare value instead of an array. An empty value is a blank
  // header and gets the letter "A"; a text becomes the name itself.
  const struct {
    Variant value;
    Rows expected;
  } cases[] = {{Variant(), {{"A"}}}, {Text("only"), {{"only"}}}};
  for (const auto& c : cases) {
    ReadWorld world(c.value);
    table::DataTable t;
    table::WideText message;
    ASSERT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "", ""), message), 0);
    EXPECT_EQ(Contents(t), c.expected);
  }
  // Without a header the same single value has to land in a data row under a generated name.
  ReadWorld world(Text("v"));
  table::DataTable t;
  table::WideText message;
  ASSERT_EQ(CodeOf(excel::Read(world.session, &t, true, false, "", ""), message), 0);
  EXPECT_EQ(Contents(t), (Rows{{"Column_0"}, {"v"}}));
}

TEST(Read, ErrorValueFailsNamingTheSheetCell) {
  const struct {
    automation::HResult code;
    const char16_t* message;
  } cases[] = {{automation::kCellErrorNA, u"[Quillet::Read]Failed! Cell C5 holds #N/A"},
               {automation::kCellErrorDiv0, u"[Quillet::Read]Failed! Cell C5 holds #DIV/0!"},
               {automation::kCellErrorRef, u"[Quillet::Read]Failed! Cell C5 holds #REF!"}};
  for (const auto& c : cases) {
    Variant values = Block({{"a", "b"}, {"c", ""}, {"e", "f"}});
    // The message must name the sheet's cell, not the array's: row 3 + 3 - 1 = 5 and column 2 + 2
    // - 1 = 3, hence C5.
    values.array()->At(3, 2) = Variant::Error(c.code);
    ReadWorld world(values, 3, 2);  // element (3, 2) of B3:C5 is C5
    table::DataTable t;
    table::WideText message;
    EXPECT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "", ""), message), 16);
    EXPECT_EQ(message, c.message);
    // The header row above the error was readable, yet a failed read must leave no columns behind
    // in the table.
    EXPECT_EQ(t.ColumnCount(), 0);
  }
}

TEST(Read, LargeBlocksConvertInPartsAndStopAtTheFirstBadCell) {
  // Enough cells to be converted in several parts at once: every text lands in its
  // place, progress comes in order, and of two error values the first in reading order
  // is the one reported, with the progress of the cells before it.
  const int rows = 30000, columns = 10;
  auto values = [&] {
    auto array = std::make_shared<automation::VariantArray>(rows, columns);
    // Row 1 holds the header texts. Below it the columns repeat text, whole number and fraction,
    // so a part that lands in the wrong column shows up by type as well as by value; row 2, column
    // 3 holds 2 + 3 / 8 = 2.375.
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= columns; ++c)
        array->At(r, c) = r == 1 ? Text("h" + std::to_string(c))
                          : c % 3 == 0 ? Variant::R8(r + c / 8.0)
                          : c % 3 == 1 ? Text("t" + std::to_string(r * columns + c))
                                       : Variant::I4(-r);
    return array;
  };
  {
    auto array = values();
    ReadWorld world(Variant::Array(array));
    table::DataTable t;
    table::WideText message;
    RecordingEvents events;
    ASSERT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "", "", &events), message), 0);
    ASSERT_EQ(t.ColumnCount(), columns);
    ASSERT_EQ(t.RowCount(), rows - 1);
    for (int c = 1; c <= columns; ++c) {
      EXPECT_EQ(t.ColumnName(c - 1), "h" + std::to_string(c));
      // The expected text goes through the same VariantToText, so this checks where cells land and
      // not how numbers are formatted. Row r of the array is table row r - 2, because of the
      // header and the count from 0.
      for (int r = 2; r <= rows; ++r)
        ASSERT_EQ(t.GetCell(table::ColumnIndex(c - 1), table::RowIndex(r - 2)),
                  table::VariantToText(array->At(r, c)))
            << r << "," << c;
    }
    EXPECT_EQ(events.steps, (std::vector<std::string>{"Reading: 100000 of 300000 cells",
                                                      "Reading: 200000 of 300000 cells",
                                                      "Reading: 300000 of 300000 cells"}));
  }
  auto array = values();
  array->At(25000, 3) = Variant::Error(automation::kCellErrorRef);
  // Set second but first in reading order: it is cell 19999 * 10 + 7 = 199997, just short of the
  // 200000 step, so only the 100000 step may be reported. The other error is cell 249993, and a
  // part that meets it earlier must not win.
  array->At(20000, 7) = Variant::Error(automation::kCellErrorNA);
  ReadWorld world(Variant::Array(array));
  table::DataTable t;
  table::WideText message;
  RecordingEvents events;
  EXPECT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "", "", &events), message), 16);
  EXPECT_EQ(message, u"[Quillet::Read]Failed! Cell G20000 holds #N/A");
  EXPECT_EQ(events.steps, (std::vector<std::string>{"Reading: 100000 of 300000 cells"}));
  EXPECT_EQ(t.ColumnCount(), 0);
}

TEST(Read, CornerFarBeyondTheUsedRangeIsRefused) {
  ReadWorld world(Block({{"a", "b"}, {"c", "d"}}));
  table::DataTable t;
  table::WideText message;
  // The bottom right corner alone sets the size of the block, however small the used range is, so
  // the size has to be refused before a table of that size is built.
  EXPECT_EQ(CodeOf(excel::Read(world.session, &t, false, false, "", "XFD1048576"), message), 16);
  EXPECT_EQ(message, u"[Quillet::Read]Failed! A block of 1048576 rows and 16384 columns is too large to read");
  EXPECT_EQ(t.ColumnCount(), 0);
}

TEST(Read, NoTableGivesSixteen) {
  ReadWorld world(Block({{"a", "b"}}));
  table::WideText message;
  EXPECT_EQ(CodeOf(excel::Read(world.session, nullptr, false, false, "", ""), message), 16);
  // The missing table is noticed before the first call to Excel, so the log stays empty.
  EXPECT_TRUE(world.log->empty());
}

TEST(ColumnLetters, BijectiveBase26) {
  // The pairs sit on both sides of each change of length: 26 is "Z" and 27 "AA", 702 = 26 * 26 +
  // 26 is "ZZ" and 703 "AAA". Zero has no letter and gives an empty text.
  const std::pair<int, const char*> cases[] = {{0, ""},   {1, "A"},    {26, "Z"},
                                               {27, "AA"}, {28, "AB"}, {52, "AZ"},
                                               {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& c : cases) EXPECT_EQ(excel::ColumnLetters(c.first), c.second) << c.first;
}

TEST(DeliverTable, SendsEveryCellWithPositionCodes) {
  FakeWorld world;
  table::DataTable t;
  t.SetCellByName("Name", 0, "a", true);
  t.SetCellByName("Qty", 0, "1", true);
  t.SetCellByName("Name", 1, "b", true);
  t.SetCellByName("Qty", 1, "2", true);
  RecordingEvents recorder;
  EXPECT_EQ(CodeOf(excel::DeliverTable(recorder, &t)), 0);
  // The code is 0 for the table's first cell, 2 for the first cell of a later row and 1 for the
  // other cells, so a host can tell where rows begin without counting columns.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"value Name=a 0", "value Qty=1 1",
                                                      "value Name=b 2", "value Qty=2 1"}));
  recorder.calls.clear();
  // A null table is a failure, while a table without cells succeeds; neither sends a value.
  EXPECT_EQ(CodeOf(excel::DeliverTable(recorder, nullptr)), 16);
  table::DataTable empty;
  EXPECT_EQ(CodeOf(excel::DeliverTable(recorder, &empty)), 0);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(DeliverTable, LargeTablesArriveInOrderWhileTextsAreDecodedAhead) {
  // Enough cells that their texts are decoded on other threads, some of them not ASCII
  // (so the code page decodes them), whole or after ASCII; the host hears the same values as from a small
  // table, in order, on its own thread; a host that throws ends the delivery there.
  table::DataTable t;
  const int rows = 40000;
  const std::string nonAscii = table::WideToNarrow(u"\u00e9t\u00e9");
  for (const char* name : {"A", "B", "C"}) t.AddColumn(name, "");
  for (int row = 0; row < rows; ++row) {
    t.AddRow();
    t.SetCell(table::ColumnIndex(0), table::RowIndex(row), std::to_string(row), false);
    // Rows not divisible by 7 are empty here, row 7 holds only the non-ASCII text, and rows 0 and
    // 14 hold it after "ab ". Decoding thus meets non-ASCII text both at the start and after an
    // ASCII run.
    t.SetCell(table::ColumnIndex(1), table::RowIndex(row), row % 7 ? "" : row % 14 ? nonAscii : "ab " + nonAscii, false);
    t.SetCell(table::ColumnIndex(2), table::RowIndex(row), std::string(static_cast<size_t>(row % 13), 'x'), false);
  }
  struct Values final : excel::JobEvents {
    void OnValue(const char16_t* name, const char16_t* value, excel::ValuePosition position) override {
      // The count rises before the test, so throwAt is the number of the failing call, from 1; the
      // default of -1 is never reached.
      if (++count == throwAt) throw std::runtime_error("host failed");
      got.push_back(table::WideText(name) + u"=" + value + u" " + static_cast<char16_t>(u'0' + static_cast<int>(position)));
      threads.insert(std::this_thread::get_id());
    }
    void OnNotice(excel::ResultCode, const table::WideText&) override {}
    void OnProgress(const table::WideText&) override {}
    void OnCause(excel::ResultCode, const table::WideText&) override {}
    void OnStepProgress(const table::WideText&) override {}
    std::vector<table::WideText> got;
    std::set<std::thread::id> threads;
    int count = 0, throwAt = -1;
  };
  std::vector<table::WideText> expected;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < 3; ++col)
      expected.push_back(table::NarrowToWide(t.ColumnName(col)) + u"=" +
                         table::NarrowToWide(t.GetCell(table::ColumnIndex(col), table::RowIndex(row))) + u" " +
                         (row == 0 && col == 0 ? u'0' : col == 0 ? u'2' : u'1'));
  Values values;
  EXPECT_EQ(CodeOf(excel::DeliverTable(values, &t)), 0);
  EXPECT_EQ(values.got, expected);
  EXPECT_EQ(values.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // There are three values per row, so 7 * 3 + 1 is column B of row 7.
  EXPECT_EQ(values.got[7 * 3 + 1], u"B=\u00e9t\u00e9 1");
  EXPECT_EQ(values.got[14 * 3 + 1], u"B=ab \u00e9t\u00e9 1");

  Values failing;
  // Call 50001 throws before it is recorded, so exactly the first 50000 values must remain.
  failing.throwAt = 50001;
  EXPECT_THROW(excel::DeliverTable(failing, &t), std::runtime_error);
  EXPECT_EQ(failing.got, std::vector<table::WideText>(expected.begin(), expected.begin() + 50000));
}

}  // namespace
}  // namespace quillet::testing
