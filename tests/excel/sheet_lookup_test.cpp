/*
 * Tests looking up a key on a sheet and reading the displayed text of another column in the row
 * found. FindKeyCell searches one sheet, through Find on a key column or on all cells. LookupValue
 * opens the workbook, picks the sheet, finds the row and reads the cell, keeping what it found in
 * a LookupState so that later calls with the same state only read. LookupWorld fakes sheets with a
 * fixed match row each, and the shared log shows which steps were really made.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "excel/sheet_lookup.h"
#include "fake_world.h"

namespace quillet::testing {
namespace {

namespace dispid = automation::dispid;
using automation::VarType;

// Sheets whose Find answers with a cell in matchRow (0: no match, as Nothing or as an
// empty value); Range(a, b) with two addresses is the key column, Range(a, a) a cell
// whose Text comes from texts (any other address is refused).
struct LookupWorld : FakeWorld {
  // matchRows goes with sheetNames by position and must have an entry for each sheet.
  LookupWorld(std::vector<std::string> sheetNames, std::vector<int> matchRows, bool nullMatch = true)
      : FakeWorld(std::move(sheetNames)) {
    // LookupValue opens the workbook by itself, so object creation must lead to this world's
    // application before the first lookup.
    InstallFactory();
    for (size_t i = 0; i < sheets.size(); ++i) {
      auto& sheet = sheets[i];
      const std::string tag = sheet->name();
      // The 40 rows decide where the key column ends; with a single row its two addresses would be
      // equal and the Range handler below would take it for a cell.
      auto used = SizedRange(tag + ".used", log, 40, 5);
      sheet->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
      auto area = std::make_shared<FakeObject>(tag + ".area", log);
      sheet->Returns(dispid::kWorksheetCells, InvokeKind::Get, Object(area));
      const int row = matchRows[i];
      if (row > 0) {
        auto match = std::make_shared<FakeObject>(tag + ".match", log);
        match->Returns(dispid::kRangeRow, InvokeKind::Get, Variant::I4(row));
        area->Returns(dispid::kRangeFind, InvokeKind::Call, Object(match));
      } else {
        area->Returns(dispid::kRangeFind, InvokeKind::Call,
                      nullMatch ? Variant::Object(nullptr) : Variant());
      }
      sheet->On(dispid::kWorksheetRange, InvokeKind::Get,
                [this, area, tag](const std::vector<Variant>& args) {
                  const std::string a = Ascii(args.at(0));
                  if (a != Ascii(args.at(1))) return Object(area);  // the key column
                  // Checked before texts, because a lost address is not listed there either and
                  // would otherwise raise the Excel error instead of the other exception.
                  if (lost.count(a)) throw std::runtime_error("lost " + a);
                  if (!texts.count(a)) automation::ThrowExcelError("bad address " + a);
                  auto cell = std::make_shared<FakeObject>(tag + ".cell", log);
                  cell->Returns(dispid::kRangeText, InvokeKind::Get, Text(texts.at(a)));
                  return Object(cell);
                });
    }
  }
  std::map<std::string, std::string> texts;
  std::set<std::string> lost;  // addresses whose Range raises a non-Automation exception
};

TEST(FindKeyCell, PassesNineArgumentsAndSearchesTheKeyColumnOrTheSheet) {
  for (const std::string keyColumn : {"B", ""}) {
    SCOPED_TRACE("key column '" + keyColumn + "'");
    LookupWorld world({"Data"}, {7});
    auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
    auto sheet = Wrap<excel::ExcelWorksheet>(world.sheets[0]);
    excel::ExcelRange found;
    ASSERT_EQ(CodeOf(excel::FindKeyCell(world.session, workbook, sheet, found, "Acme", keyColumn)), 0);
    EXPECT_FALSE(found.IsEmpty());
    if (keyColumn.empty()) {
      EXPECT_EQ(CallsOf(*world.log, "sheet0", dispid::kWorksheetCells, InvokeKind::Get).size(), 1u);
    } else {
      const auto range = CallsOf(*world.log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get);
      ASSERT_EQ(range.size(), 1u);
      EXPECT_EQ(Ascii(range[0].args[0]), "B1");
      EXPECT_EQ(Ascii(range[0].args[1]), "B40");  // rows 1 to the used range's last row
    }
    const auto find = CallsOf(*world.log, "sheet0.area", dispid::kRangeFind, InvokeKind::Call);
    ASSERT_EQ(find.size(), 1u);
    const auto& args = find[0].args;
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(Ascii(args[0]), "Acme");
    EXPECT_TRUE(args[1].IsOmitted());
    // Pairs of argument position and expected value. Together with positions 0, 1, 7 and 8,
    // checked separately, they cover all nine arguments.
    const std::pair<size_t, int> ints[] = {{2, -4163}, {3, 2}, {4, 2}, {5, 1}, {6, 0}};
    for (const auto& p : ints) {
      EXPECT_EQ(args[p.first].type(), VarType::I4) << p.first;
      EXPECT_EQ(args[p.first].intValue(), p.second) << p.first;
    }
    EXPECT_TRUE(args[7].IsOmitted());
    EXPECT_TRUE(args[8].IsOmitted());
  }
}

TEST(FindKeyCell, KeyColumnReachesTheLastRowOfAUsedRangeBeginningLower) {
  // A used range of 40 rows from row 5 ends in row 44.
  LookupWorld world({"Data"}, {7});
  auto used = SizedRange("used", world.log, 40, 5);
  // The last row is 5 + 40 - 1 = 44; taking the row count alone would stop at C40 and miss the
  // last four rows.
  used->Returns(dispid::kRangeRow, InvokeKind::Get, Variant::I4(5));
  world.sheets[0]->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
  auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
  auto sheet = Wrap<excel::ExcelWorksheet>(world.sheets[0]);
  excel::ExcelRange found;
  ASSERT_EQ(CodeOf(excel::FindKeyCell(world.session, workbook, sheet, found, "Acme", "C")), 0);
  const auto range = CallsOf(*world.log, "sheet0", dispid::kWorksheetRange, InvokeKind::Get);
  ASSERT_EQ(range.size(), 1u);
  EXPECT_EQ(Ascii(range[0].args[0]), "C1");
  EXPECT_EQ(Ascii(range[0].args[1]), "C44");
}

TEST(FindKeyCell, NoMatchAsNothingOrEmptyGivesSixteen) {
  for (bool nullMatch : {true, false}) {
    LookupWorld world({"Data"}, {0}, nullMatch);
    auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
    auto sheet = Wrap<excel::ExcelWorksheet>(world.sheets[0]);
    excel::ExcelRange found;
    EXPECT_EQ(CodeOf(excel::FindKeyCell(world.session, workbook, sheet, found, "k", "")), 16);
    EXPECT_TRUE(found.IsEmpty());
  }
  LookupWorld world({"Data"}, {0});
  // With an empty workbook and an empty sheet the search has nothing to work on and gives the same
  // code as a key that is not found.
  excel::ExcelWorkbook none;
  excel::ExcelWorksheet noSheet;
  excel::ExcelRange found;
  EXPECT_EQ(CodeOf(excel::FindKeyCell(world.session, none, noSheet, found, "k", "")), 16);
}

// One lookup through state, as the commands make it: a value read replaces value, a
// failure's text replaces message.
int Lookup(LookupWorld& world, excel::LookupState& state, const excel::LookupRequest& request,
           const std::string& valueColumn, std::string& value, table::WideText& message) {
  const excel::LookupOutcome outcome =
      excel::LookupValue(world.session, request, state, valueColumn);
  // The value is absent when the read failed, and the caller's old text then stays; this is what
  // the tests with "kept" rely on.
  if (outcome.value) value = *outcome.value;
  return CodeOf(outcome.result, message);
}

TEST(LookupValue, OpensOnceSearchesOnceAndReadsDisplayedText) {
  LookupWorld world({"Data"}, {7});
  world.texts = {{"D7", "1,234.50"}, {"E7", "east"}};
  excel::LookupState state;
  // The name is matched without regard to case, and the state then takes over the sheet's own
  // spelling, "Data".
  state.sheetName = "data";
  table::WideText message;
  std::string value = "before";
  ASSERT_EQ(Lookup(world, state, {"in.xlsx", "Acme", ""}, "D", value, message), 0);
  EXPECT_EQ(value, "1,234.50");
  EXPECT_EQ(state.row, 7);
  EXPECT_EQ(state.sheetName, "Data");
  // The same state already holds the sheet and row 7, so this call goes straight to cell E7.
  ASSERT_EQ(Lookup(world, state, {"in.xlsx", "Acme", ""}, "E", value, message), 0);
  EXPECT_EQ(value, "east");
  // An address Excel refuses (no value column) reads nothing and still succeeds.
  value = "kept";
  EXPECT_EQ(Lookup(world, state, {"in.xlsx", "Acme", ""}, "", value, message), 0);
  EXPECT_EQ(value, "kept");
  // So does any other failure of the cell read.
  world.lost = {"F7"};
  EXPECT_EQ(Lookup(world, state, {"in.xlsx", "Acme", ""}, "F", value, message), 0);
  EXPECT_EQ(value, "kept");
  // Four lookups were made through one state, yet the workbook was opened once and the key
  // searched once.
  EXPECT_EQ(CallsOf(*world.log, "workbooks", dispid::kWorkbooksOpen, InvokeKind::Call).size(), 1u);
  EXPECT_EQ(CallsOf(*world.log, "sheet0.area", dispid::kRangeFind, InvokeKind::Call).size(), 1u);
  EXPECT_TRUE(message.empty());
}

TEST(LookupValue, WithoutSheetNameSearchesEverySheetInTabOrder) {
  // The first sheet has no match and the second has one in row 12, so the search ends there. The
  // third would match in row 3, which shows that tab order decides.
  LookupWorld world({"First", "Second", "Third"}, {0, 12, 3});
  world.texts = {{"B12", "found"}};
  excel::LookupState state;
  table::WideText message;
  std::string value;
  ASSERT_EQ(Lookup(world, state, {"in.xlsx", "k", ""}, "B", value, message), 0);
  EXPECT_EQ(state.sheetName, "Second");
  EXPECT_EQ(value, "found");
  EXPECT_EQ(state.sheet.object(), world.sheets[1]);
  EXPECT_TRUE(CallsOf(*world.log, "sheet2.area", dispid::kRangeFind, InvokeKind::Call).empty());
  // Sheets are fetched from the collection by a 16-bit position, not by name.
  for (const auto& item : CallsOf(*world.log, "worksheets", dispid::kCollectionItem, InvokeKind::Get)) {
    EXPECT_EQ(item.args.at(0).type(), VarType::I2);
  }
}

TEST(LookupValue, FailuresCarryTheirCodesAndLeaveTheValue) {
  // Each failure stops the lookup at its own step: opening gives 19, choosing the sheet 21,
  // searching 16. The first two bring a text; a key that is not found brings none, whether one
  // sheet or all were searched.
  const struct {
    const char* label;
    std::string path, sheetName;
    int result;
    const char16_t* message;
  } cases[] = {
      {"missing file", "gone.xlsx", "Data", 19, u"[Quillet::Open]Failed! File:gone.xlsx"},
      {"missing sheet", "in.xlsx", "Other", 21, u"[Quillet::SelectSheet]Failed! Sheet:Other"},
      {"key not found", "in.xlsx", "Data", 16, u""},
      {"key in no sheet", "in.xlsx", "", 16, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LookupWorld world({"Data"}, {0});
    excel::LookupState state;
    state.sheetName = c.sheetName;
    table::WideText message;
    std::string value = "kept";
    EXPECT_EQ(Lookup(world, state, {c.path, "k", "A"}, "B", value, message), c.result);
    EXPECT_EQ(value, "kept");
    // The state's row is still -1, so a failed search leaves no row that a later lookup could take
    // for a match.
    EXPECT_EQ(state.row, -1);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace quillet::testing
