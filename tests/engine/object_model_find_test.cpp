// Range.Find with the arguments the lookups pass, and the variations Excel offers.
#include <gtest/gtest.h>

#include "automation/dispids.h"

#include <algorithm>

#include "engine/object_model/find_answers.h"
#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

namespace xl = automation::xl;


struct Search {
  std::u16string what;
  int32_t lookAt = xl::kPart;
  int32_t order = xl::kByColumns;
  int32_t direction = xl::kNext;
  bool matchCase = false;
  int32_t lookIn = xl::kValues;
  bool matchByte = false;
};

// The address found, or "" for no match (a null object).
std::u16string FindIn(const DispatchPtr& area, const Search& s, Variant after = Variant::Omitted()) {
  Variant found = Call(area, dispid::kRangeFind,
                       {Text(s.what), after, Variant::I4(s.lookIn), Variant::I4(s.lookAt),
                        Variant::I4(s.order), Variant::I4(s.direction),
                        Variant::I4(s.matchCase ? 1 : 0),
                        s.matchByte ? Variant::Bool(true) : Variant::Omitted(), Variant::Omitted()});
  if (found.type() == VarType::Empty) return u"";
  EXPECT_EQ(found.type(), VarType::Dispatch);
  if (!found.object()) return u"";
  return std::u16string(Get(found.object(), 236).text());
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet_ = book_.Sheet(1);
    // A: Name, Acme Ltd, acme, 112 | B: Acme (top), A12-B, 1234.5 as 1,234.50 | C: wildcards
    Set(u"A1", Text(u"Name"));
    Set(u"A2", Text(u"Acme Ltd"));
    Set(u"A3", Text(u"acme"));
    Set(u"A4", Variant::R8(112));
    Set(u"B1", Text(u"Acme"));
    Set(u"B2", Text(u"A12-B"));
    Set(u"B3", Variant::R8(1234.5));
    Set(u"C1", Text(u"a*b"));
    Set(u"C2", Text(u"axxb"));
    Set(u"C3", Text(u"50%"));
    Set(u"D2", Text(u"\uFF30\uFF10\uFF10\uFF17\u3000\uFF42"));  // full-width "P007 b"
  }
  void Set(const std::u16string& ref, const Variant& v) {
    Put(book_.Range(sheet_, ref), dispid::kRangeValue, v);
  }
  DispatchPtr Area(const std::u16string& ref) { return book_.Range(sheet_, ref); }
  DispatchPtr Cells() { return GetObject(sheet_, dispid::kWorksheetCells); }

  Book book_;
  DispatchPtr sheet_;
};

TEST_F(FindTest, LookupArgumentsContainedTextIgnoringCaseColumnWise) {
  struct Case {
    std::u16string area;
    Search search;
    std::u16string found;
  };
  const Case cases[] = {
      // Starts after the first cell, goes down the column.
      {u"A1:A4", {u"Acme"}, u"$A$2"},
      {u"A1:A4", {u"12"}, u"$A$4"},     // numbers are matched as text
      {u"A1:A4", {u"NAME"}, u"$A$1"},   // only the first cell: found last
      {u"A1:A4", {u"zzz"}, u""},
      // Whole sheet: column A first, then B.
      {u"A1:C9", {u"12"}, u"$A$4"},
      {u"A1:C9", {u"A12"}, u"$B$2"},
      {u"B1:B3", {u"Acme"}, u"$B$1"},   // B1 is the area's first cell: wrap to it
      // By rows: B1 comes before A2.
      {u"A1:C9", {u"acme", xl::kPart, xl::kByRows}, u"$B$1"},
      // Whole text and case.
      {u"A1:A4", {u"acme", xl::kWhole}, u"$A$3"},
      {u"A1:C9", {u"acme", xl::kPart, xl::kByColumns, xl::kNext, true}, u"$A$3"},
      {u"A1:C9", {u"ACME", xl::kPart, xl::kByColumns, xl::kNext, true}, u""},
      // Displayed text: 1234.5 shows as 1234.5 in General.
      {u"A1:C9", {u"1234.5"}, u"$B$3"},
      // Wildcards: * any run, ? one character, ~ takes the next literally.
      {u"C1:C3", {u"a*b", xl::kWhole}, u"$C$2"},
      {u"C1:C3", {u"a~*b", xl::kWhole}, u"$C$1"},
      {u"C1:C3", {u"a??b", xl::kWhole}, u"$C$2"},
      {u"C1:C3", {u"a?b", xl::kWhole}, u"$C$1"},
      {u"C1:C3", {u"5?%"}, u"$C$3"},
      {u"C1:C3", {u"x*", xl::kWhole}, u""},
      // Full-width forms match their ASCII forms unless MatchByte is set.
      {u"D1:D3", {u"p007 B"}, u"$D$2"},
      {u"D1:D3", {u"P007", xl::kPart, xl::kByColumns, xl::kNext, true}, u"$D$2"},
      {u"D1:D3", {u"p007", xl::kPart, xl::kByColumns, xl::kNext, true}, u""},
      {u"D1:D3", {u"P007", xl::kPart, xl::kByColumns, xl::kNext, false, xl::kValues, true}, u""},
      {u"D1:D3", {u"\uFF50\uFF10", xl::kPart, xl::kByColumns, xl::kNext, false, xl::kValues, true}, u"$D$2"},
      {u"D1:D3", {u"\uFF50\uFF10", xl::kPart, xl::kByColumns, xl::kNext, true, xl::kValues, true}, u""},
      {u"D1:D3", {u"\uFF30\uFF10", xl::kPart, xl::kByColumns, xl::kNext, false, xl::kValues, true}, u"$D$2"},
      // Backwards: from before the first cell, wrapping to the end.
      {u"A1:A4", {u"a", xl::kPart, xl::kByColumns, xl::kPrevious}, u"$A$3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindIn(Area(c.area), c.search), c.found)
        << std::string(c.search.what.begin(), c.search.what.end()) << " in "
        << std::string(c.area.begin(), c.area.end());
}

TEST_F(FindTest, WholeSheetAndNoMatchAndAfter) {
  EXPECT_EQ(FindIn(Cells(), {u"A12"}), u"$B$2");
  EXPECT_EQ(FindIn(Cells(), {u"Name"}), u"$A$1");
  EXPECT_EQ(FindIn(Cells(), {u"nothing here"}), u"");
  // After a given cell: the search goes on from the next one.
  EXPECT_EQ(FindIn(Area(u"A1:A4"), {u"acme"}, Variant::Object(Area(u"A2"))), u"$A$3");
  EXPECT_EQ(FindIn(Area(u"A1:A4"), {u"acme"}, Variant::Object(Area(u"A3"))), u"$A$2");
}

TEST_F(FindTest, MatchesTheDisplayedText) {
  Book formatted;
  DispatchPtr sheet = formatted.Sheet(1);
  // A date put as VT_DATE shows as m/d/yyyy; Find sees that text, not the serial.
  Put(formatted.Range(sheet, u"A2"), dispid::kRangeValue, Variant::Date(45366));
  DispatchPtr area = formatted.Range(sheet, u"A1:A5");
  EXPECT_EQ(FindIn(area, {u"3/15/2024"}), u"$A$2");
  EXPECT_EQ(FindIn(area, {u"45366"}), u"");
  // What as a date is searched as its m/d/yyyy text.
  Variant byDate = Call(area, dispid::kRangeFind, {Variant::Date(45366)});
  ASSERT_TRUE(byDate.object());
  EXPECT_EQ(Get(byDate.object(), 236).text(), u"$A$2");
  // With xlFormulas the stored number is searched.
  EXPECT_EQ(FindIn(area, {u"45366", xl::kPart, xl::kByColumns, xl::kNext, false, xl::kFormulas}),
            u"$A$2");
}

TEST_F(FindTest, SeesChangesMadeAfterEarlierSearches) {
  EXPECT_EQ(FindIn(Area(u"A1:A9"), {u"fresh"}), u"");
  Set(u"A7", Text(u"Fresh key"));
  EXPECT_EQ(FindIn(Area(u"A1:A9"), {u"fresh"}), u"$A$7");
  Call(Area(u"A7"), dispid::kRangeClear);
  EXPECT_EQ(FindIn(Area(u"A1:A9"), {u"fresh"}), u"");
  // Another sheet has its own texts.
  DispatchPtr other =
      Call(GetObject(book_.workbook, dispid::kWorkbookWorksheets), dispid::kWorksheetsAdd).object();
  Put(book_.Range(other, u"A3"), dispid::kRangeValue, Text(u"fresh"));
  EXPECT_EQ(FindIn(book_.Range(other, u"A1:A9"), {u"fresh"}), u"$A$3");
  EXPECT_EQ(FindIn(Area(u"A1:A9"), {u"fresh"}), u"");
}

TEST_F(FindTest, ArgumentChecks) {
  EXPECT_EQ(FailureOf([&] { Call(Area(u"A1:A4"), dispid::kRangeFind); }),
            automation::kDispEBadParamCount);
  EXPECT_EQ(FailureOf([&] { Call(Area(u"A1:A4"), dispid::kRangeFind, {Variant::Omitted()}); }),
            automation::kDispETypeMismatch);
  EXPECT_EQ(FailureOf([&] { FindIn(Area(u"A1:A4"), {u"a", 7}); }), automation::kExcelError1004);
  // What as a number is searched as its text; omitted settings take defaults.
  Variant found = Call(Area(u"A1:A4"), dispid::kRangeFind, {Variant::R8(112)});
  ASSERT_TRUE(found.object());
  EXPECT_EQ(Get(found.object(), 236).text(), u"$A$4");
}


// A sheet large enough for the prepared index: every answer is checked against a plain
// scan in Excel's order written here, before and after the index exists, by columns and
// by rows, over areas whose texts are prepared apart or taken from a wider area's.
TEST(FindLargeSheet, AgreesWithAPlainScan) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  const int rows = 3000;
  auto block = std::make_shared<automation::VariantArray>(rows, 2, 1, 1);
  std::vector<std::u16string> texts(rows * 2);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 2; ++j) {
      std::string s = (j == 0 ? "Item-" : "code ") + std::to_string((i * 37 + j * 11) % 4000);
      texts[i * 2 + j] = std::u16string(s.begin(), s.end());
      block->At(i + 1, j + 1) = Text(texts[i * 2 + j]);
    }
  Put(GetObject(book.Range(sheet, u"A1"), dispid::kRangeResize, {Variant::I4(rows), Variant::I4(2)}),
      dispid::kRangeValue, Variant::Array(block));

  auto fold = [](std::u16string s) {
    for (auto& c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
  };
  // In search order from the cell after the area's first one, wrapping to it.
  auto expected = [&](int r1, int c1, int r2, int c2, const std::u16string& key, bool whole,
                      bool byRows) {
    std::vector<std::pair<int, int>> order;
    if (byRows) {
      for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) order.push_back({r, c});
    } else {
      for (int c = c1; c <= c2; ++c)
        for (int r = r1; r <= r2; ++r) order.push_back({r, c});
    }
    std::rotate(order.begin(), order.begin() + 1, order.end());
    for (auto [r, c] : order) {
      if (r > rows || c > 2) continue;
      std::u16string t = fold(texts[(r - 1) * 2 + (c - 1)]);
      if (whole ? t == fold(key) : t.find(fold(key)) != std::u16string::npos) {
        std::string a = "$" + std::string(1, static_cast<char>('A' + c - 1)) + "$" + std::to_string(r);
        return std::u16string(a.begin(), a.end());
      }
    }
    return std::u16string();
  };
  struct Area {
    int r1, c1, r2, c2;
    std::u16string ref;
  };
  const Area areas[] = {{1, 1, 3000, 1, u"A1:A3000"}, {100, 1, 2500, 2, u"A100:B2500"},
                        {1, 2, 3000, 2, u"B1:B3000"},     {1, 1, 1200, 2, u"A1:B1200"},
                        {7, 1, 900, 2, u"A7:B900"},       {1, 1, 3005, 3, u"A1:C3005"},
                        {2000, 2, 2999, 2, u"B2000:B2999"}};
  const std::u16string keys[] = {u"item-25", u"ITEM-1", u"code 99", u"m-3", u"item-3999",
                                 u"code 11", u"item-0", u"nope", u"e-12"};
  for (int pass = 0; pass < 2; ++pass)
    for (bool byRows : {false, true})
      for (const auto& area : areas)
        for (const auto& key : keys)
          for (bool whole : {false, true}) {
            Search search{key, whole ? xl::kWhole : xl::kPart,
                          byRows ? xl::kByRows : xl::kByColumns};
            EXPECT_EQ(FindIn(book.Range(sheet, area.ref), search),
                      expected(area.r1, area.c1, area.r2, area.c2, key, whole, byRows))
                << std::string(key.begin(), key.end()) << " in "
                << std::string(area.ref.begin(), area.ref.end()) << (whole ? " whole" : " part")
                << (byRows ? " by rows" : " by columns");
          }
}

// The remembered answers: every key added is found with its own answer however many
// share a hash or arrive as the table grows, and keys never added are not found.
TEST(FindAnswersTable, FindsWhatWasAddedAndNothingElse) {
  using object_model::FindAnswers;
  using object_model::FoundCell;
  FindAnswers answers;
  auto key = [](int i) {
    std::string s = "key " + std::to_string(i);
    return std::u16string(s.begin(), s.end());
  };
  for (int i = 0; i < 5000; ++i) {
    const std::u16string k = key(i);
    // Every tenth key shares one hash, so that they meet in the same places.
    const uint64_t hash = i % 10 == 0 ? 42 : FindAnswers::Hash(k);
    ASSERT_EQ(answers.Find(k, hash), nullptr) << i;
    answers.Add(k, hash, FoundCell{i + 1, i % 7});
  }
  EXPECT_EQ(answers.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    const std::u16string k = key(i);
    const FoundCell* found = answers.Find(k, i % 10 == 0 ? 42 : FindAnswers::Hash(k));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->row, i + 1);
    EXPECT_EQ(found->column, i % 7);
  }
  EXPECT_EQ(answers.Find(u"key 5000", FindAnswers::Hash(u"key 5000")), nullptr);
  EXPECT_EQ(answers.Find(u"key 1", 42), nullptr);  // a shared hash, another key
  EXPECT_EQ(answers.Find(u"key 2", FindAnswers::Hash(u"key 20")), nullptr);
  answers.Clear();
  EXPECT_EQ(answers.Find(key(3), FindAnswers::Hash(key(3))), nullptr);
  EXPECT_EQ(answers.size(), 0u);
}

}  // namespace
}  // namespace quillet::engine::testing
