// The workbook model: cells, used bounds, change tracking, shared texts and styles.
#include <algorithm>
#include <gtest/gtest.h>

#include "automation/utf8.h"
#include "engine/model/workbook_model.h"

namespace quillet::engine {
namespace {

Cell Number(double v, uint32_t style = 0) { return Cell{CellKind::Number, style, v, 0}; }

TEST(ModelWorksheet, SetAtAndRemoval) {
  Worksheet sheet(u"S");
  sheet.Set(5, 3, Number(1));
  sheet.Set(2, 7, Number(2));
  sheet.Set(5, 1, Number(3));
  EXPECT_EQ(double{sheet.At(5, 3).number}, 1);
  EXPECT_EQ(double{sheet.At(2, 7).number}, 2);
  EXPECT_EQ(sheet.At(4, 4).kind, CellKind::Empty);
  // Rows and cells stay sorted.
  ASSERT_EQ(sheet.rows().size(), 2u);
  EXPECT_EQ(sheet.rows()[0].index, 2);
  EXPECT_EQ(sheet.rows()[1].cells[0].column, 1);
  // An empty cell without style removes the entry; one with a style stays.
  sheet.Set(5, 1, Cell{});
  EXPECT_EQ(sheet.rows()[1].cells.size(), 1u);
  sheet.Set(5, 3, Cell{CellKind::Empty, 4, 0, 0});
  EXPECT_EQ(sheet.At(5, 3).style, 4u);
}

TEST(ModelWorksheet, UsedBounds) {
  struct Case {
    std::vector<std::pair<int, int>> values;  // (row, column) with a number
    std::vector<std::pair<int, int>> styled;  // (row, column) empty but formatted
    bool any;
    int firstRow, firstColumn, lastRow, lastColumn;
  };
  const Case cases[] = {
      {{}, {}, false, 0, 0, 0, 0},
      {{{10, 1}}, {}, true, 10, 1, 10, 1},
      {{{3, 2}, {5, 4}}, {}, true, 3, 2, 5, 4},
      {{{3, 4}, {4, 2}}, {{8, 6}}, true, 3, 2, 8, 6},
      {{}, {{2, 2}}, true, 2, 2, 2, 2},
  };
  for (const auto& c : cases) {
    Worksheet sheet(u"S");
    for (auto [r, col] : c.values) sheet.Set(r, col, Number(1));
    for (auto [r, col] : c.styled) sheet.Set(r, col, Cell{CellKind::Empty, 1, 0, 0});
    int32_t fr = 0, fc = 0, lr = 0, lc = 0;
    ASSERT_EQ(sheet.UsedBounds(fr, fc, lr, lc), c.any);
    if (!c.any) continue;
    EXPECT_EQ(fr, c.firstRow);
    EXPECT_EQ(fc, c.firstColumn);
    EXPECT_EQ(lr, c.lastRow);
    EXPECT_EQ(lc, c.lastColumn);
  }
  // Blank entries a reader appended do not count.
  Worksheet read(u"R");
  Row& row = read.AppendRow(1);
  row.cells.push_back(CellEntry{1, Cell{}});
  row.cells.push_back(CellEntry{3, Number(5)});
  read.AppendRow(9).cells.push_back(CellEntry{9, Cell{}});
  int32_t fr = 0, fc = 0, lr = 0, lc = 0;
  ASSERT_TRUE(read.UsedBounds(fr, fc, lr, lc));
  EXPECT_EQ(fr, 1);
  EXPECT_EQ(fc, 3);
  EXPECT_EQ(lr, 1);
  EXPECT_EQ(lc, 3);
}

TEST(ModelWorksheet, ClearingAndVersions) {
  Worksheet sheet(u"S");
  uint64_t v0 = sheet.version();
  EXPECT_FALSE(sheet.modified());
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) sheet.Set(r, c, Number(r * 10 + c, 1));
  EXPECT_GT(sheet.version(), v0);
  EXPECT_TRUE(sheet.modified());
  uint64_t v1 = sheet.version();
  sheet.ClearRange(2, 2, 3, 3);
  EXPECT_GT(sheet.version(), v1);
  EXPECT_EQ(sheet.At(2, 2).kind, CellKind::Empty);
  EXPECT_EQ(sheet.At(2, 2).style, 0u);  // formats go too
  EXPECT_EQ(double{sheet.At(2, 1).number}, 21);
  EXPECT_EQ(double{sheet.At(1, 3).number}, 13);
  sheet.ClearAll();
  int32_t a, b, c, d;
  EXPECT_FALSE(sheet.UsedBounds(a, b, c, d));
}

TEST(ModelWorkbook, TextsAndStylesAreShared) {
  Workbook book;
  ASSERT_EQ(book.styles().size(), 1u);
  EXPECT_EQ(book.styles()[0].formatCode, u"General");
  uint32_t a = book.InternText(u"Acme");
  EXPECT_EQ(book.InternText(u"Acme"), a);
  EXPECT_NE(book.InternText(u"acme"), a);
  EXPECT_EQ(book.TextAt(a), u"Acme");
  uint32_t s = book.StyleForFormat(2, u"0.00");
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(book.StyleForFormat(2, u"0.00"), s);
  EXPECT_EQ(book.StyleForFormat(0, u"General"), 0u);
  EXPECT_TRUE(book.saved());
  EXPECT_TRUE(book.path().empty());
}

TEST(Model, TextsStayWhereTheyAreAsThePoolGrows) {
  Workbook book;
  const std::u16string_view first = book.TextAt(book.AddText(u"first"));
  const std::u16string huge(300000, u'\u4E2D');  // longer than any block
  std::vector<std::u16string> texts;
  for (int i = 0; i < 50000; ++i)
    texts.push_back(i % 10000 == 5 ? huge : i % 3 ? u"text " + std::u16string(i % 40, u'x') : u"");
  std::vector<uint32_t> indexes;
  for (const auto& text : texts) indexes.push_back(book.AddText(text));
  EXPECT_EQ(first, u"first");
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(book.TextAt(indexes[i]), texts[i]) << i;
  EXPECT_EQ(book.TextCount(), texts.size() + 1);
  // An empty text as a pool's first (an .xls whose first shared string is empty).
  Workbook empty;
  EXPECT_EQ(empty.TextAt(empty.InternText(u"")), u"");
  // Interning finds a text added before it, and its own texts afterwards.
  const uint32_t interned = book.InternText(u"text xx");
  EXPECT_EQ(book.InternText(std::u16string(u"text xx")), interned);
  EXPECT_EQ(book.TextAt(interned), u"text xx");
}

TEST(Model, InterningManyTextsKeepsOneIndexForEachText) {
  Workbook book;
  const uint32_t added = book.AddText(u"k1");  // added, not interned: never returned
  // Texts that differ only in their last character, in length, or by trailing zeros,
  // many enough to make the table grow several times.
  std::vector<std::u16string> texts{u"", std::u16string(1, u'\0'), std::u16string(2, u'\0')};
  for (int i = 0; i < 30000; ++i) {
    std::u16string text = u"k" + std::u16string(i % 17, u'\u4E2D');
    for (int n = i; n > 0; n /= 10) text += static_cast<char16_t>(u'0' + n % 10);
    texts.push_back(text);
  }
  std::vector<uint32_t> first;
  for (const auto& text : texts) first.push_back(book.InternText(text));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(book.InternText(texts[i]), first[i]) << i;
    ASSERT_EQ(book.TextAt(first[i]), texts[i]) << i;
  }
  std::vector<uint32_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_NE(book.InternText(u"k1"), added);
  EXPECT_EQ(book.TextCount(), texts.size() + 2);
}

TEST(ModelUtfText, RoundTripsAndRepairs) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xE6\x95\xB0\xE6\x8D\xAE", u"\u6570\u636E"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation::ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(automation::ToUtf8(c.utf16), c.utf8);
  }
  // Broken input becomes U+FFFD instead of being dropped or overrun.
  EXPECT_EQ(automation::ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(automation::ToUtf16("\xE6\x95"), u"\uFFFD\uFFFD");
  EXPECT_EQ(automation::ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(automation::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillet::engine
