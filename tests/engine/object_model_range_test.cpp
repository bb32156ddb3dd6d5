// Range values, texts, shapes, UsedRange, Resize and Clear through the Dispatch interface.
#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.h"
#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

using automation::VariantArray;

Variant Array2D(int rows, int columns, int rowLower, int columnLower,
                const std::vector<Variant>& rowMajor) {
  auto array = std::make_shared<VariantArray>(rows, columns, rowLower, columnLower);
  array->elements().assign(rowMajor.begin(), rowMajor.end());
  return Variant::Array(array);
}

std::vector<Variant> Args12(const std::u16string& path) {
  std::vector<Variant> args{Variant::Text(path), Variant::I4(51)};
  args.resize(12, Variant::Omitted());
  return args;
}

// A workbook written by openpyxl: dates, currency, number formats, a formatted empty
// cell, booleans and an error value.
class FormattedWorkbook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = quillet::testing::MakeTempDir("objmodel-range");
    path_ = dir_ + "/formatted.xlsx";
    quillet::testing::WriteFile(dir_ + "/make.py", R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["B3"] = "Name"; ws["C3"] = "Amount"; ws["D3"] = "Day"
ws["B4"] = "Acme"; ws["C4"] = 1234.56789; ws["C4"].number_format = '"$"#,##0.00'
ws["D4"] = datetime.datetime(2024, 3, 15, 9, 30, 12); ws["D4"].number_format = "yyyy-mm-dd"
ws["B5"] = True; ws["C5"] = 0.125; ws["C5"].number_format = "0.00"
ws["D5"] = "=1/0"
ws["F8"].number_format = "0.00"
ws2 = wb.create_sheet("Blank")
wb.save(sys.argv[1])
)");
    ASSERT_EQ(quillet::testing::RunCommand(quillet::testing::Python() + " " + dir_ +
                                           "/make.py " + path_),
              0);
  }

  static void TearDownTestSuite() { quillet::testing::RunCommand("rm -rf '" + dir_ + "'"); }

  void SetUp() override {
    std::u16string wide(path_.begin(), path_.end());
    DispatchPtr workbook = Call(book_.workbooks, dispid::kWorkbooksOpen, {Text(wide)}).object();
    ASSERT_TRUE(workbook);
    DispatchPtr sheets = GetObject(workbook, dispid::kWorkbookWorksheets);
    data_ = GetObject(sheets, dispid::kCollectionItem, {Variant::I2(1)});
    blank_ = GetObject(sheets, dispid::kCollectionItem, {Variant::I2(2)});
  }

  DispatchPtr Range(const std::u16string& ref) { return book_.Range(data_, ref); }

  static std::string dir_, path_;
  Book book_;
  DispatchPtr data_, blank_;
};
std::string FormattedWorkbook::dir_, FormattedWorkbook::path_;

TEST_F(FormattedWorkbook, UsedRangeStartsAtTheFirstUsedCellAndCountsFormats) {
  DispatchPtr used = GetObject(data_, dispid::kWorksheetUsedRange);
  EXPECT_EQ(Get(used, 236).text(), u"$B$3:$F$8");  // F8 only has a number format
  EXPECT_EQ(Get(used, dispid::kRangeRow).intValue(), 3);
  EXPECT_EQ(Count(GetObject(used, dispid::kRangeRows)), 6);
  EXPECT_EQ(Count(GetObject(used, dispid::kRangeColumns)), 5);
  // Its Value indexes from (1, 1) at B3.
  Variant values = Get(used, dispid::kRangeValue);
  ASSERT_EQ(values.type(), VarType::ArrayOfVariant);
  EXPECT_EQ(values.array()->At(1, 1).text(), u"Name");
  EXPECT_EQ(values.array()->At(2, 1).text(), u"Acme");

  DispatchPtr empty = GetObject(blank_, dispid::kWorksheetUsedRange);
  EXPECT_EQ(Get(empty, 236).text(), u"$A$1");
  EXPECT_EQ(Count(GetObject(empty, dispid::kRangeRows)), 1);
  EXPECT_EQ(Get(empty, dispid::kRangeValue).type(), VarType::Empty);
}

TEST_F(FormattedWorkbook, ValueTypesFollowTheFormats) {
  Variant values = Get(Range(u"B4:D5"), dispid::kRangeValue);
  ASSERT_EQ(values.type(), VarType::ArrayOfVariant);
  const VariantArray& a = *values.array();
  EXPECT_EQ(a.rows(), 2);
  EXPECT_EQ(a.columns(), 3);
  EXPECT_EQ(a.rowLower(), 1);
  EXPECT_EQ(a.columnLower(), 1);
  EXPECT_EQ(a.At(1, 1).type(), VarType::BStr);
  EXPECT_EQ(a.At(1, 2).type(), VarType::Currency);
  EXPECT_EQ(a.At(1, 2).currencyValue(), 12345679);  // 1234.5679
  EXPECT_EQ(a.At(1, 3).type(), VarType::Date);
  EXPECT_NEAR(a.At(1, 3).realValue(), 45366.3959722, 1e-6);
  EXPECT_EQ(a.At(2, 1).type(), VarType::Bool);
  EXPECT_TRUE(a.At(2, 1).boolValue());
  EXPECT_EQ(a.At(2, 2).type(), VarType::R8);

  Variant raw = Get(Range(u"B4:D5"), dispid::kRangeValue2);
  EXPECT_EQ(raw.array()->At(1, 2).type(), VarType::R8);
  EXPECT_EQ(raw.array()->At(1, 2).realValue(), 1234.56789);
  EXPECT_EQ(raw.array()->At(1, 3).type(), VarType::R8);
}

TEST_F(FormattedWorkbook, TextIsTheDisplayedText) {
  struct Case {
    std::u16string ref;
    std::u16string text;
  };
  const Case cases[] = {{u"C4", u"$1,234.57"}, {u"D4", u"2024-03-15"}, {u"C5", u"0.13"},
                        {u"B5", u"TRUE"},      {u"B4", u"Acme"},       {u"F8", u""}};
  for (const auto& c : cases)
    EXPECT_EQ(Get(Range(c.ref), dispid::kRangeText).text(), c.text)
        << std::string(c.ref.begin(), c.ref.end());
  EXPECT_EQ(Get(Range(u"B4:C4"), dispid::kRangeText).type(), VarType::Null);
  EXPECT_EQ(Get(Range(u"G1:H2"), dispid::kRangeText).text(), u"");
}

TEST_F(FormattedWorkbook, PutKeepsTheCellStyle) {
  Put(Range(u"C4"), dispid::kRangeValue2, Variant::R8(2));
  EXPECT_EQ(Get(Range(u"C4"), dispid::kRangeText).text(), u"$2.00");
  EXPECT_EQ(Get(Range(u"C4"), dispid::kRangeValue).type(), VarType::Currency);
  // A text in a date-formatted cell stays the text.
  Put(Range(u"D4"), dispid::kRangeValue, Text(u"2024-01-01"));
  EXPECT_EQ(Get(Range(u"D4"), dispid::kRangeValue).type(), VarType::BStr);
}

TEST(ObjectModelRange, ValueShapes) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  EXPECT_EQ(Get(book.Range(sheet, u"A1"), dispid::kRangeValue).type(), VarType::Empty);
  for (std::u16string ref : {u"A1:A3", u"A1:C1", u"B2:D5"}) {
    Variant v = Get(book.Range(sheet, ref), dispid::kRangeValue);
    ASSERT_EQ(v.type(), VarType::ArrayOfVariant);
    DispatchPtr range = book.Range(sheet, ref);
    EXPECT_EQ(v.array()->rows(), Count(GetObject(range, dispid::kRangeRows)));
    EXPECT_EQ(v.array()->columns(), Count(GetObject(range, dispid::kRangeColumns)));
    EXPECT_EQ(v.array()->rowLower(), 1);
    EXPECT_EQ(v.array()->columnLower(), 1);
  }
}

TEST(ObjectModelRange, LargeRangesReadInPartsGiveEveryCell) {
  // Enough cells to be read in several parts at once, with missing rows, missing cells
  // and empty rows and columns around them.
  const int rows = 40000, columns = 5;
  auto expected = [](int r, int c) {  // the block's element (r, c), counted from 0
    if (r % 7 == 3 || (r + c) % 5 == 0) return Variant();
    switch (c) {
      case 0: return Text(u"t" + std::u16string(1, static_cast<char16_t>(u'a' + r % 26)));
      case 1: return Variant::R8(r + 0.5);
      case 2: return Variant::Bool(r % 2 == 1);
      case 3: return Variant::R8(-r);
      default: return Variant::Error(automation::kCellErrorNA);
    }
  };
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  auto block = std::make_shared<automation::VariantArray>(rows, columns, 0, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) block->At(r, c) = expected(r, c);
  Put(GetObject(book.Range(sheet, u"B3"), dispid::kRangeResize,
                {Variant::I4(rows), Variant::I2(columns)}),
      dispid::kRangeValue, Variant::Array(block), {Variant::Omitted()});
  struct Case {
    const char* name;
    std::u16string ref;
    int firstRow, firstColumn;  // of the range, counted as the block counts
  };
  for (const Case& range : {Case{"A2:G40004", u"A2:G40004", -1, -1},
                            Case{"C50:F40000", u"C50:F40000", 47, 1}}) {
    const Variant values = Get(book.Range(sheet, range.ref), dispid::kRangeValue);
    ASSERT_EQ(values.type(), VarType::ArrayOfVariant);
    const auto& array = *values.array();
    for (int i = array.rowLower(); i <= array.rowUpper(); ++i)
      for (int j = array.columnLower(); j <= array.columnUpper(); ++j) {
        const int r = range.firstRow + i - 1, c = range.firstColumn + j - 1;
        const Variant want =
            r >= 0 && r < rows && c >= 0 && c < columns ? expected(r, c) : Variant();
        const Variant& got = array.At(i, j);
        const std::string at = std::string(range.name) + " " + std::to_string(i) + "," + std::to_string(j);
        ASSERT_EQ(got.type(), want.type()) << at;
        ASSERT_EQ(got.text(), want.text()) << at;
        ASSERT_EQ(got.realValue(), want.realValue()) << at;
        ASSERT_EQ(got.intValue(), want.intValue()) << at;
      }
  }
}

TEST(ObjectModelRange, TextsStayTexts) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  const std::u16string texts[] = {u"007", u"1.50", u"TRUE", u"3/15/2024", u"=1+1", u"12%",
                                  u"#N/A", u" 42 "};
  auto block = std::make_shared<automation::VariantArray>(1, 8, 0, 0);
  for (int j = 0; j < 8; ++j) block->At(0, j) = Text(texts[j]);
  Put(GetObject(book.Range(sheet, u"A1"), dispid::kRangeResize,
                {Variant::I2(1), Variant::I2(8)}),
      dispid::kRangeValue, Variant::Array(block), {Variant::Omitted()});
  Variant back = Get(book.Range(sheet, u"A1:H1"), dispid::kRangeValue);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(back.array()->At(1, j + 1).type(), VarType::BStr);
    EXPECT_EQ(back.array()->At(1, j + 1).text(), texts[j]);
    EXPECT_EQ(Get(book.Range(sheet, u"A1:H1"), dispid::kRangeText).type(), VarType::Null);
  }
}

TEST(ObjectModelRange, PutOfScalarsAndKinds) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  struct Case {
    Variant in;
    VarType valueType;
    std::u16string text;
  };
  const Case cases[] = {
      {Variant::R8(2.5), VarType::R8, u"2.5"},
      {Variant::I2(7), VarType::R8, u"7"},
      {Variant::I4(-3), VarType::R8, u"-3"},
      {Variant::Int(9), VarType::R8, u"9"},
      {Variant::Bool(false), VarType::Bool, u"FALSE"},
      {Variant::Error(automation::kCellErrorDiv0), VarType::Error, u"#DIV/0!"},
      {Variant::Date(45366.5), VarType::Date, u"3/15/2024 12:00"},
      {Variant::Date(45366), VarType::Date, u"3/15/2024"},
      {Variant::Currency(12345), VarType::R8, u"1.2345"},
      {Variant::Text(u""), VarType::Empty, u""},
      {Variant(), VarType::Empty, u""},
  };
  for (const auto& c : cases) {
    DispatchPtr cell = book.Range(sheet, u"C3");
    Put(cell, dispid::kRangeValue, c.in);
    Variant out = Get(cell, dispid::kRangeValue);
    EXPECT_EQ(out.type(), c.valueType) << static_cast<int>(c.in.type());
    EXPECT_EQ(Get(cell, dispid::kRangeText).text(), c.text) << static_cast<int>(c.in.type());
    Call(cell, dispid::kRangeClear);
  }
  // A scalar put fills every cell of the range.
  Put(book.Range(sheet, u"A1:B2"), dispid::kRangeValue2, Text(u"x"));
  EXPECT_EQ(Get(book.Range(sheet, u"A1:B2"), dispid::kRangeText).text(), u"x");
}

TEST(ObjectModelRange, ArrayPutFillsOverlapRepeatsSingleLinesAndPadsWithNA) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  // Lower bounds 0, as the excel layer builds its blocks.
  Variant block = Array2D(2, 2, 0, 0, {Text(u"a"), Text(u"b"), Text(u"c"), Text(u"d")});
  Put(book.Range(sheet, u"A1:C3"), dispid::kRangeValue, block);
  Variant v = Get(book.Range(sheet, u"A1:C3"), dispid::kRangeValue);
  const auto& a = *v.array();
  EXPECT_EQ(a.At(1, 1).text(), u"a");
  EXPECT_EQ(a.At(2, 2).text(), u"d");
  EXPECT_EQ(a.At(1, 3).errorValue(), automation::kCellErrorNA);
  EXPECT_EQ(a.At(3, 1).errorValue(), automation::kCellErrorNA);
  // A larger array: only the overlap is written.
  Put(book.Range(sheet, u"E1"), dispid::kRangeValue, block);
  EXPECT_EQ(Get(book.Range(sheet, u"E1"), dispid::kRangeValue).text(), u"a");
  EXPECT_EQ(Get(book.Range(sheet, u"F1"), dispid::kRangeValue).type(), VarType::Empty);
  // One row repeats down the range.
  Put(book.Range(sheet, u"A5:B6"), dispid::kRangeValue,
      Array2D(1, 2, 1, 1, {Variant::R8(1), Variant::R8(2)}));
  EXPECT_EQ(Get(book.Range(sheet, u"B6"), dispid::kRangeValue).realValue(), 2);
}

TEST(ObjectModelRange, RangeArgumentsRowsColumnsAndResize) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  struct Case {
    std::vector<Variant> args;
    std::u16string address;
  };
  DispatchPtr b2 = book.Range(sheet, u"B2");
  const Case cases[] = {
      {{Text(u"A1"), Text(u"C5")}, u"$A$1:$C$5"},
      {{Text(u"C5"), Text(u"A1")}, u"$A$1:$C$5"},
      {{Text(u"$B$3")}, u"$B$3"},
      {{Text(u"b3:a1")}, u"$A$1:$B$3"},
      {{Text(u"A1:B3"), Variant::Omitted()}, u"$A$1:$B$3"},
      {{Variant::Object(b2), Text(u"D4")}, u"$B$2:$D$4"},
      {{Text(u"C:C")}, u"$C$1:$C$1048576"},
      {{Text(u"2:3")}, u"$A$2:$XFD$3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetRange, c.args), 236).text(), c.address);
  DispatchPtr a1c5 = GetObject(sheet, dispid::kWorksheetRange, {Text(u"A1"), Text(u"C5")});
  EXPECT_EQ(Count(GetObject(a1c5, dispid::kRangeRows)), 5);
  EXPECT_EQ(Count(GetObject(a1c5, dispid::kRangeColumns)), 3);
  EXPECT_EQ(Count(a1c5), 15);
  EXPECT_EQ(Get(book.Range(sheet, u"C7:D9"), dispid::kRangeRow).intValue(), 7);

  DispatchPtr resized = GetObject(book.Range(sheet, u"B2:C3"), dispid::kRangeResize,
                                  {Variant::I2(4), Variant::Omitted()});
  EXPECT_EQ(Get(resized, 236).text(), u"$B$2:$C$5");
  resized = GetObject(book.Range(sheet, u"B2:C3"), dispid::kRangeResize,
                      {Variant::Omitted(), Variant::R8(1)});
  EXPECT_EQ(Get(resized, 236).text(), u"$B$2:$B$3");
  resized = GetObject(book.Range(sheet, u"B2"), dispid::kRangeResize,
                      {Variant::I2(3), Variant::I4(2)});
  EXPECT_EQ(Get(resized, 236).text(), u"$B$2:$C$4");

  DispatchPtr cells = GetObject(sheet, dispid::kWorksheetCells);
  EXPECT_EQ(Count(GetObject(cells, dispid::kRangeRows)), 1048576);
  EXPECT_EQ(Count(GetObject(cells, dispid::kRangeColumns)), 16384);
  // Cells.Count does not fit a Long.
  EXPECT_EQ(FailureOf([&] { Count(cells); }), static_cast<automation::HResult>(0x800A0006u));
  // The whole sheet's values are too many to hand out.
  EXPECT_EQ(FailureOf([&] { Get(cells, dispid::kRangeValue); }), automation::kEOutOfMemory);
  EXPECT_EQ(FailureOf([&] { Put(cells, dispid::kRangeValue2, Text(u"x")); }),
            automation::kEOutOfMemory);
  // Emptying the whole sheet works: only the rows that exist are visited.
  Put(book.Range(sheet, u"C3"), dispid::kRangeValue2, Text(u"x"));
  Put(cells, dispid::kRangeValue2, Variant());
  EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetUsedRange), 236).text(), u"$A$1");
  // The default member with indexes is Item.
  EXPECT_EQ(Get(GetObject(b2, dispid::kValue, {Variant::I4(2), Variant::I4(3)}), 236).text(),
            u"$D$3");
}

TEST(ObjectModelRange, ClearRemovesContentsAndFormatsUsedRangeShrinks) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  Put(book.Range(sheet, u"B3:C4"), dispid::kRangeValue, Variant::Date(45366));
  Put(book.Range(sheet, u"E9"), dispid::kRangeValue, Text(u"far"));
  EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetUsedRange), 236).text(), u"$B$3:$E$9");
  Call(book.Range(sheet, u"E9"), dispid::kRangeClear);
  EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetUsedRange), 236).text(), u"$B$3:$C$4");
  // ClearContents keeps the date format, so the cells still count as used.
  Call(book.Range(sheet, u"B3:C4"), 113);
  EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetUsedRange), 236).text(), u"$B$3:$C$4");
  Put(book.Range(sheet, u"B3"), dispid::kRangeValue2, Variant::R8(45366));
  EXPECT_EQ(Get(book.Range(sheet, u"B3"), dispid::kRangeText).text(), u"3/15/2024");
  Call(GetObject(sheet, dispid::kWorksheetUsedRange), dispid::kRangeClear);
  EXPECT_EQ(Get(GetObject(sheet, dispid::kWorksheetUsedRange), 236).text(), u"$A$1");
  Put(book.Range(sheet, u"B3"), dispid::kRangeValue2, Variant::R8(45366));
  EXPECT_EQ(Get(book.Range(sheet, u"B3"), dispid::kRangeText).text(), u"45366");
}

TEST(ObjectModelRange, SavedFileReadsBackInOpenpyxl) {
  TempDir temp("objmodel-openpyxl");
  const std::string& dir = temp.path;
  std::string path = dir + "/out.xlsx";
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  Put(book.Range(sheet, u"A1:C1"), dispid::kRangeValue,
      Array2D(1, 3, 0, 0, {Text(u"00123"), Variant::R8(4.25), Variant::Bool(true)}));
  Call(book.workbook, dispid::kWorkbookSaveAs, Args12(std::u16string(path.begin(), path.end())));
  quillet::testing::WriteFile(dir + "/check.py", R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
v = [ws["A1"].value, ws["B1"].value, ws["C1"].value]
sys.exit(0 if v == ["00123", 4.25, True] and ws.title == "Sheet1" else 1)
)");
  EXPECT_EQ(quillet::testing::RunCommand(quillet::testing::Python() + " " + dir + "/check.py " +
                                         path),
            0);
}

}  // namespace
}  // namespace quillet::engine::testing
