// Application, Workbooks, Workbook and Sheets through the Dispatch interface.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"
#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

using automation::kDispEBadIndex;
using automation::kDispEBadParamCount;
using automation::kDispEMemberNotFound;
using automation::kDispETypeMismatch;
using automation::kExcelError1004;

// Drives the object model the way an automation client does, by DISPID and Variant arguments, and
// checks the values, names and error codes that come back. Get, Put, Call and GetObject make the
// calls, while FailureOf turns a raised error into its code, or 0 when nothing is raised. Book
// gives a test its own application with one open workbook of one sheet. The steps in a test build
// on each other: sheet order, the active sheet and the Saved flag carry over from one call to the
// next, so moving a step changes what later expectations see.
TEST(ObjectModelApplication, FlagsAreKept) {
  DispatchPtr app = CreateApplication();
  for (DispId id : {dispid::kApplicationVisible, dispid::kApplicationUserControl,
                    dispid::kApplicationDisplayAlerts}) {
    Put(app, id, Variant::Bool(false));
    EXPECT_FALSE(Get(app, id).boolValue()) << id;
    Put(app, id, Variant::Bool(true));
    EXPECT_TRUE(Get(app, id).boolValue()) << id;
  }
}

TEST(ObjectModelApplication, RunFailsLikeAMissingMacro) {
  DispatchPtr app = CreateApplication();
  std::vector<Variant> args{Text(u"Module1.Total")};
  // The macro name and 30 omitted arguments fill all 31 positions of Run, as a client that passes
  // every optional argument does.
  args.resize(31, Variant::Omitted());
  try {
    Call(app, dispid::kApplicationRun, args);
    FAIL() << "Run succeeded";
  } catch (const automation::AutomationError& e) {
    // The error has two layers: the HRESULT only says that an exception was raised, and the scode
    // carries Excel's own number.
    EXPECT_EQ(e.hresult(), automation::kDispEException);
    EXPECT_EQ(e.scode(), kExcelError1004);
    EXPECT_NE(std::string(e.what()).find("Cannot run the macro 'Module1.Total'"), std::string::npos);
  }
  // An empty macro name fails with the same code, here with a single argument instead of the full
  // 31.
  EXPECT_EQ(FailureOf([&] { Call(app, dispid::kApplicationRun, {Text(u"")}); }), kExcelError1004);
}

// Tells the failure codes apart: a member that does not exist or does not support that kind of
// access, a wrong number of arguments, a bad index, a wrong argument type, and an Excel error for
// a request that is well formed but cannot be met.
TEST(ObjectModelApplication, InvokeFailuresByKind) {
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  DispatchPtr cell = book.Range(sheet, u"A1");
  struct Case {
    const char* what;
    std::function<void()> call;
    automation::HResult expected;
  };
  // The lambdas capture book, sheet and cell by reference, so these must outlive the table. The
  // Resize cases sit on the sheet's edges: A1048576 is in the last row, so two rows would need row
  // 1048577, and XFD is the last column, so two columns would run past it. Collection indexes
  // start at 1, which makes 0 as bad as 2 in a workbook of one sheet.
  const Case cases[] = {
      {"unknown DISPID", [&] { Get(book.app, 9999); }, kDispEMemberNotFound},
      {"put on read-only Workbooks", [&] { Put(book.app, dispid::kApplicationWorkbooks, Variant::I4(1)); }, kDispEMemberNotFound},
      {"get of a method", [&] { Get(book.app, dispid::kApplicationQuit); }, kDispEMemberNotFound},
      {"call of a property", [&] { Call(cell, dispid::kRangeText); }, kDispEMemberNotFound},
      {"Count with an argument", [&] { Get(book.sheets, dispid::kCollectionCount, {Variant::I4(1)}); }, kDispEBadParamCount},
      {"Item without argument", [&] { Get(book.sheets, dispid::kCollectionItem); }, kDispEBadParamCount},
      {"Open without a file name", [&] { Call(book.workbooks, dispid::kWorkbooksOpen); }, kDispEBadParamCount},
      {"Item index out of range", [&] { Get(book.sheets, dispid::kCollectionItem, {Variant::I2(2)}); }, kDispEBadIndex},
      {"Item index zero", [&] { Get(book.sheets, dispid::kCollectionItem, {Variant::I4(0)}); }, kDispEBadIndex},
      {"Open with a number", [&] { Call(book.workbooks, dispid::kWorkbooksOpen, {Variant::I4(5)}); }, kDispETypeMismatch},
      {"Name put of a number", [&] { Put(sheet, dispid::kWorksheetName, Variant::R8(1)); }, kDispETypeMismatch},
      {"Range with a bad reference", [&] { book.Range(sheet, u"A0"); }, kExcelError1004},
      {"Resize to zero rows", [&] { Get(cell, dispid::kRangeResize, {Variant::I2(0), Variant::I2(1)}); }, kExcelError1004},
      {"Resize beyond the sheet", [&] { Get(book.Range(sheet, u"A1048576"), dispid::kRangeResize, {Variant::I2(2), Variant::Omitted()}); }, kExcelError1004},
      {"Resize beyond the columns", [&] { Get(book.Range(sheet, u"XFD1"), dispid::kRangeResize, {Variant::Omitted(), Variant::I4(2)}); }, kExcelError1004},
      {"Open of a missing file", [&] { Call(book.workbooks, dispid::kWorkbooksOpen, {Text(u"/nonexistent/quillet/none.xlsx")}); }, kExcelError1004},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.expected) << c.what;
}

TEST(ObjectModelWorkbooks, AddMakesOneSavedSheet) {
  Book book;
  EXPECT_EQ(Count(book.workbooks), 1);
  EXPECT_EQ(Count(book.sheets), 1);
  EXPECT_EQ(Name(book.Sheet(1)), u"Sheet1");
  // A new workbook counts as saved although no file has been written yet.
  EXPECT_TRUE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
  // Worksheets and Sheets are the same collection.
  DispatchPtr sheets = GetObject(book.workbook, dispid::kWorkbookSheets);
  EXPECT_EQ(Name(GetObject(sheets, dispid::kCollectionItem, {Variant::I4(1)})), u"Sheet1");
}

TEST(ObjectModelWorkbooks, CellChangeClearsSavedAndSavedCanBeSet) {
  Book book;
  Put(book.Range(book.Sheet(1), u"B2"), dispid::kRangeValue2, Text(u"x"));
  EXPECT_FALSE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
  // Setting the flag writes no file. It has to be true again here, or the check after Clear would
  // pass without Clear having any effect.
  Put(book.workbook, dispid::kWorkbookSaved, Variant::Bool(true));
  EXPECT_TRUE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
  Call(book.Range(book.Sheet(1), u"B2"), dispid::kRangeClear);
  EXPECT_FALSE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
}

TEST(ObjectModelWorkbooks, QuitForgetsOpenWorkbooks) {
  Book book;
  // With a second workbook open, the count of 0 after Quit shows that it drops all of them, not
  // just the active one.
  Call(book.workbooks, dispid::kWorkbooksAdd);
  EXPECT_EQ(Count(book.workbooks), 2);
  Call(book.app, dispid::kApplicationQuit);
  EXPECT_EQ(Count(book.workbooks), 0);
  // What the client still holds stays usable.
  EXPECT_EQ(Name(book.Sheet(1)), u"Sheet1");
}

TEST(ObjectModelSheets, AddGoesBeforeTheActiveSheetWithTheNextNumber) {
  Book book;
  // Adds one sheet with Before, After and Type omitted, so the position depends on the active
  // sheet alone.
  auto add = [&] {
    return Call(book.sheets, dispid::kWorksheetsAdd,
                {Variant::Omitted(), Variant::Omitted(), Variant::I4(1), Variant::Omitted()})
        .object();
  };
  DispatchPtr second = add();
  EXPECT_EQ(Name(second), u"Sheet2");
  EXPECT_EQ(Name(book.Sheet(1)), u"Sheet2");
  EXPECT_EQ(Name(book.Sheet(2)), u"Sheet1");
  // Activating Sheet1 puts the next one between the two.
  Call(book.Sheet(2), dispid::kWorksheetActivate);
  EXPECT_EQ(Name(add()), u"Sheet3");
  std::vector<std::u16string> order;
  // Collection items count from 1, so the loop runs up to and including Count.
  for (int i = 1; i <= Count(book.sheets); ++i) order.push_back(Name(book.Sheet(i)));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Sheet2", u"Sheet3", u"Sheet1"}));
  // The number goes on from the highest handed out, even when that name is gone.
  Put(book.Sheet(2), dispid::kWorksheetName, Text(u"Data"));
  // Sheet3, now called Data, was still active, so the order becomes Sheet2, Sheet4, Data, Sheet1.
  // The next add puts Sheet5 in front of Sheet4, at position 2.
  EXPECT_EQ(Name(add()), u"Sheet4");
  // The new sheet is the active one: the next goes in front of it.
  add();
  EXPECT_EQ(Name(book.Sheet(2)), u"Sheet5");
  EXPECT_EQ(Name(book.Sheet(3)), u"Sheet4");
  EXPECT_FALSE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
}

TEST(ObjectModelSheets, AddBeforeAfterAndCount) {
  Book book;
  // Reads the names afresh on each call, so every expectation below sees the order at that moment.
  auto order = [&] {
    std::vector<std::u16string> names;
    for (int i = 1; i <= Count(book.sheets); ++i) names.push_back(Name(book.Sheet(i)));
    return names;
  };
  DispatchPtr first = book.Sheet(1);
  // After is the second argument, so Before has to be passed as omitted to reach it.
  Call(book.sheets, dispid::kWorksheetsAdd, {Variant::Omitted(), Variant::Object(first)});
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Sheet1", u"Sheet2"}));
  Call(book.sheets, dispid::kWorksheetsAdd, {Variant::Object(first)});
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Sheet3", u"Sheet1", u"Sheet2"}));
  // Count 2 adds one sheet at a time, each in front of the active one: Sheet4 goes before Sheet3,
  // which the previous call left active, then Sheet5 before Sheet4. The call returns the sheet
  // added last, which is the leftmost.
  DispatchPtr last = Call(book.sheets, dispid::kWorksheetsAdd,
                          {Variant::Omitted(), Variant::Omitted(), Variant::I2(2)})
                         .object();
  EXPECT_EQ(Name(last), u"Sheet5");
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Sheet5", u"Sheet4", u"Sheet3", u"Sheet1",
                                                  u"Sheet2"}));
  const std::vector<Variant> refused[] = {
      {Variant::Object(first), Variant::Object(first)},     // both Before and After
      {Variant::Omitted(), Variant::Omitted(), Variant::I4(0)},  // no sheet at all
      {Variant::Omitted(), Variant::Omitted(), Variant::I4(1), Variant::I4(-4109)},  // a chart
  };
  for (const auto& args : refused)
    EXPECT_EQ(FailureOf([&] { Call(book.sheets, dispid::kWorksheetsAdd, args); }), kExcelError1004);
  // Before takes a sheet object. The name of an existing sheet is a type mismatch, not an Excel
  // error.
  EXPECT_EQ(FailureOf([&] { Call(book.sheets, dispid::kWorksheetsAdd, {Text(u"Sheet1")}); }),
            kDispETypeMismatch);
  // Still the five sheets from above: a refused Add leaves no sheet behind.
  EXPECT_EQ(Count(book.sheets), 5);
}

TEST(ObjectModelSheets, AddSkipsNamesThatAreTaken) {
  Book book;
  // Names are compared without regard to case, so "sheet2" blocks Sheet2 and the next sheet gets
  // number 3.
  Put(book.Sheet(1), dispid::kWorksheetName, Text(u"sheet2"));
  DispatchPtr added = Call(book.sheets, dispid::kWorksheetsAdd).object();
  EXPECT_EQ(Name(added), u"Sheet3");
}

TEST(ObjectModelSheets, ItemByName) {
  Book book;
  // The lookup ignores case as well, but the sheet reports its name as it is stored. An unknown
  // name fails with the same code as an index out of range.
  EXPECT_EQ(Name(GetObject(book.sheets, dispid::kCollectionItem, {Text(u"SHEET1")})), u"Sheet1");
  EXPECT_EQ(FailureOf([&] { Get(book.sheets, dispid::kCollectionItem, {Text(u"Nope")}); }),
            kDispEBadIndex);
}

TEST(ObjectModelSheets, NameRules) {
  Book book;
  Call(book.sheets, dispid::kWorksheetsAdd);  // Sheet2, in front
  DispatchPtr sheet = book.Sheet(2);          // Sheet1
  struct Case {
    std::u16string name;
    bool accepted;
  };
  // The cases run in order on one sheet, and an accepted name stays in force for the next case.
  // The length limit is tested on both sides, with 31 and 32 characters. An apostrophe is refused
  // only at either end of a name.
  const Case cases[] = {
      {u"Data", true},
      {std::u16string(31, u'x'), true},
      {std::u16string(32, u'x'), false},
      {u"", false},
      {u"a:b", false}, {u"a\\b", false}, {u"a/b", false}, {u"a?b", false},
      {u"a*b", false}, {u"a[b", false}, {u"a]b", false},
      {u"'quoted", false}, {u"quoted'", false}, {u"it's", true},
      {u"SHEET2", false},   // the other sheet's name, in another case
      {u"history", false},  // reserved
      {u"\u6570\u636E", true},
      {u"Sheet1", true},    // its own name again
  };
  for (const auto& c : cases) {
    // Taken before the put, so that a refused name can be shown to leave the current one
    // untouched.
    std::u16string before = Name(sheet);
    auto failure = FailureOf([&] { Put(sheet, dispid::kWorksheetName, Text(c.name)); });
    EXPECT_EQ(failure, c.accepted ? 0 : kExcelError1004)
        << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(Name(sheet), c.accepted ? c.name : before);
  }
}

TEST(ObjectModelWorkbook, SaveAsAndOpenRoundTrip) {
  TempDir temp("objmodel-save");
  const std::string& dir = temp.path;
  std::string path = dir + "/out.xlsx";
  // Widens byte by byte, which is right only while the path is plain ASCII.
  std::u16string wide(path.begin(), path.end());
  {
    // This Book goes out of scope before the file is opened, so what is read below comes through a
    // separate Book.
    Book book;
    DispatchPtr sheet = book.Sheet(1);
    // Text that looks like a number: it has to come back as the string 007, not as the number 7.
    Put(book.Range(sheet, u"A1"), dispid::kRangeValue, Text(u"007"));
    Put(book.Range(sheet, u"B1"), dispid::kRangeValue, Variant::R8(2.5));
    std::vector<Variant> args{Text(wide), Variant::I4(51)};
    for (int i = 0; i < 4; ++i) args.push_back(Variant::Omitted());
    args.push_back(Variant::I4(0));
    args.push_back(Variant::Int(1));
    for (int i = 0; i < 4; ++i) args.push_back(Variant::Omitted());
    // Positions decide what an argument means, so a miscounted list stops the test here: 2 + 4 + 1
    // + 1 + 4 = 12.
    ASSERT_EQ(args.size(), 12u);
    Call(book.workbook, dispid::kWorkbookSaveAs, args);
    EXPECT_TRUE(Get(book.workbook, dispid::kWorkbookSaved).boolValue());
    EXPECT_EQ(Get(book.workbook, 289).text(), wide);  // FullName
  }
  Book other;
  std::vector<Variant> args{Text(wide)};
  args.resize(15, Variant::Omitted());
  DispatchPtr opened = Call(other.workbooks, dispid::kWorkbooksOpen, args).object();
  ASSERT_TRUE(opened);
  // The workbook that Book brings along, plus the opened one.
  EXPECT_EQ(Count(other.workbooks), 2);
  DispatchPtr sheets = GetObject(opened, dispid::kWorkbookWorksheets);
  DispatchPtr sheet = GetObject(sheets, dispid::kCollectionItem, {Variant::I2(1)});
  Variant a1 = Get(other.Range(sheet, u"A1"), dispid::kRangeValue);
  // The type is checked apart from the text, since a number in the cell would mean the string type
  // was lost in the file.
  EXPECT_EQ(a1.type(), VarType::BStr);
  EXPECT_EQ(a1.text(), u"007");
  EXPECT_EQ(Get(other.Range(sheet, u"B1"), dispid::kRangeValue2).realValue(), 2.5);
  // Opening the same file again gives the workbook that is open.
  Call(other.workbooks, dispid::kWorkbooksOpen, {Text(wide)});
  EXPECT_EQ(Count(other.workbooks), 2);
}

// Close takes the workbook out of Workbooks and frees it: its objects raise afterwards,
// and opening the file again reads it anew.
TEST(ObjectModelWorkbook, CloseForgetsTheWorkbook) {
  TempDir dir("close");
  const std::u16string path = std::u16string(dir.path.begin(), dir.path.end()) + u"/c.xlsx";
  Book book;
  DispatchPtr sheet = book.Sheet(1);
  DispatchPtr cell = book.Range(sheet, u"A1");
  Put(cell, dispid::kRangeValue, Text(u"kept"));
  Call(book.workbook, dispid::kWorkbookSaveAs, {Text(path), Variant::I4(51)});
  // From here on the file and the open workbook differ, so the value read at the end tells whether
  // it came from the file or from memory.
  Put(cell, dispid::kRangeValue, Text(u"changed, never saved"));
  // SaveChanges true is refused and leaves the workbook open.
  EXPECT_EQ(FailureOf([&] { Call(book.workbook, dispid::kWorkbookClose, {Variant::Bool(true)}); }),
            kExcelError1004);
  EXPECT_EQ(Count(book.workbooks), 1);

  // SaveChanges false drops the change made after SaveAs.
  Call(book.workbook, dispid::kWorkbookClose, {Variant::Bool(false)});
  EXPECT_EQ(Count(book.workbooks), 0);
  // Objects of each level, all obtained before Close. Unlike after Quit, where a held sheet still
  // answers, each of these calls must raise, a second Close included.
  const struct {
    const char* what;
    std::function<void()> call;
  } afterwards[] = {
      {"Range.Value", [&] { Get(cell, dispid::kRangeValue); }},
      {"Worksheet.UsedRange", [&] { Get(sheet, dispid::kWorksheetUsedRange); }},
      {"Worksheets.Count", [&] { Count(book.sheets); }},
      {"Workbook.Saved", [&] { Get(book.workbook, dispid::kWorkbookSaved); }},
      {"Close again", [&] { Call(book.workbook, dispid::kWorkbookClose); }},
  };
  for (const auto& c : afterwards) EXPECT_EQ(FailureOf(c.call), kExcelError1004) << c.what;

  std::vector<Variant> args{Text(path)};
  args.resize(15, Variant::Omitted());
  DispatchPtr reopened = Call(book.workbooks, dispid::kWorkbooksOpen, args).object();
  DispatchPtr first = GetObject(GetObject(reopened, dispid::kWorkbookWorksheets),
                                dispid::kCollectionItem, {Variant::I2(1)});
  // Reads "kept", the value at the time of SaveAs. The later text would mean that the closed
  // workbook had been handed out again.
  EXPECT_EQ(Get(book.Range(first, u"A1"), dispid::kRangeValue).text(), u"kept");
}

}  // namespace
}  // namespace quillet::engine::testing
