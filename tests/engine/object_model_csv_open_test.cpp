// A CSV file opened through the object model: its cells are read only once a call needs
// them, and every answer is the one an opening that read them at once gives.
#include <gtest/gtest.h>

#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

struct OpenedCsv {
  Book book;
  DispatchPtr workbook;
  DispatchPtr sheet;

  explicit OpenedCsv(const std::string& path) {
    std::vector<Variant> args{Text(std::u16string(path.begin(), path.end()))};
    args.resize(15, Variant::Omitted());
    workbook = Call(book.workbooks, dispid::kWorkbooksOpen, args).object();
    sheet = GetObject(GetObject(workbook, dispid::kWorkbookWorksheets), dispid::kCollectionItem,
                      {Variant::I2(1)});
  }
  DispatchPtr UsedRange() const { return GetObject(sheet, dispid::kWorksheetUsedRange); }
  std::u16string UsedAddress() const {
    return std::u16string(Get(UsedRange(), dispid::kRangeAddress).text());
  }
  Variant Value(const std::u16string& ref) const {
    return Get(book.Range(sheet, ref), dispid::kRangeValue);
  }
  void SaveAsCsv(const std::string& path) const {
    std::vector<Variant> args{Text(std::u16string(path.begin(), path.end())), Variant::I4(6)};
    Call(workbook, dispid::kWorkbookSaveAs, args);
  }
};

std::string Write(const TempDir& dir, const std::string& name, const std::string& content) {
  const std::string path = dir.path + "/" + name;
  quillet::testing::WriteFile(path, content);
  return path;
}

TEST(ObjectModelCsvOpen, UsedRangeIsTheOneOfTheReadCells) {
  TempDir dir("csv-open");
  struct Case {
    const char* content;
    const char16_t* used;
  };
  const Case cases[] = {
      {"a,b\n1,2\n", u"$A$1:$B$2"},
      {",,\n,x,\n\n", u"$B$2"},                       // empty fields make no cells
      {"\"\",y\r\n,\r\n", u"$B$1"},                   // nor does a quoted empty field
      {"   ,\n\n,,,3/4/2024", u"$A$1:$D$3"},          // white space is a text, a date a number
      {"\"q,\"\"x\"\"\nz\",1\n", u"$A$1:$B$1"},       // a quoted line break stays in the cell
      {"", u"$A$1"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(dir, "in.csv", c.content);
    OpenedCsv unread(path);
    EXPECT_EQ(unread.UsedAddress(), c.used) << c.content;
    OpenedCsv read(path);
    read.Value(u"A1");  // reads the cells
    EXPECT_EQ(read.UsedAddress(), c.used) << c.content;
  }
}

TEST(ObjectModelCsvOpen, ClearedAndRewrittenFileIsSavedAsWhenReadAtOnce) {
  TempDir dir("csv-open");
  const std::string path = Write(dir, "old.csv", "name,when,amount\nx,2024-01-05,1.5\n\"y, z\",,007\n");
  std::string saved[2];
  for (int readFirst = 0; readFirst < 2; ++readFirst) {
    OpenedCsv csv(path);
    if (readFirst) csv.Value(u"B2");
    Call(csv.UsedRange(), dispid::kRangeClear);
    EXPECT_EQ(csv.UsedAddress(), u"$A$1");
    EXPECT_EQ(csv.Value(u"A2").type(), VarType::Empty);
    Put(csv.book.Range(csv.sheet, u"B2"), dispid::kRangeValue, Text(u"2024-02-03"));
    Put(csv.book.Range(csv.sheet, u"A1"), dispid::kRangeValue, Text(u"new"));
    const std::string out = dir.path + "/out" + std::to_string(readFirst) + ".csv";
    csv.SaveAsCsv(out);
    saved[readFirst] = quillet::testing::ReadFile(out);
  }
  EXPECT_EQ(saved[0], saved[1]);
  EXPECT_NE(saved[0].find("new"), std::string::npos) << saved[0];
  EXPECT_EQ(saved[0].find("amount"), std::string::npos) << saved[0];
}

TEST(ObjectModelCsvOpen, ClearingPartOfTheCellsReadsTheOthers) {
  TempDir dir("csv-open");
  const std::string path = Write(dir, "in.csv", "a,b\n1,2024-01-05\n");
  OpenedCsv csv(path);
  Call(csv.book.Range(csv.sheet, u"A1:B1"), dispid::kRangeClear);
  EXPECT_EQ(csv.Value(u"A2").realValue(), 1.0);
  EXPECT_EQ(csv.Value(u"B2").type(), VarType::Date);
  EXPECT_EQ(csv.UsedAddress(), u"$A$2:$B$2");
  // A formula is calculated on opening, so such a file is read at once.
  OpenedCsv formulas(Write(dir, "f.csv", "=1+2,x\n"));
  EXPECT_EQ(formulas.Value(u"A1").realValue(), 3.0);
}

}  // namespace
}  // namespace quillet::engine::testing
