/*
 * Checks the workbook operations (choosing a file format, Init, Open, SelectSheet and Save)
 * against a fake Excel. Each FakeWorld supplies a session, fake application, workbook and sheet
 * objects, and one log shared by those objects. A test prepares the world, runs an operation,
 * turns its result into a number and a message with CodeOf, then reads the log to see which
 * Automation calls were made, in what order and with what argument types. The numeric codes,
 * message texts and argument positions are therefore part of what is pinned here, and a change to
 * any of them in the operations shows up as a failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "automation/create_object.h"
#include "excel/workbook_operations.h"
#include "fake_world.h"

namespace quillet::testing {
namespace {

namespace dispid = automation::dispid;
using automation::VarType;

// Matching ignores case and looks at the last extension only: "d.v/x.xls" gives 56 although a
// directory name also holds a dot. Anything not listed falls back to 51, including a path with no
// extension and ".htm", which is not treated like ".html".
TEST(FileFormatForPath, ChoosesExcelFormatCodeByExtension) {
  const struct {
    const char* path;
    int code;
  } cases[] = {{"a.xls", 56},  {"A.XLS", 56},    {"out.CSV", 6}, {"x.csv", 6},
               {"p.html", 44}, {"p.HTML", 44},   {"p.htm", 51},  {"x.xlsx", 51},
               {"x.txt", 51},  {"no_dot", 51},   {"d.v/x.xls", 56}};
  for (const auto& c : cases) EXPECT_EQ(excel::FileFormatForPath(c.path), c.code) << c.path;
}

// The second Init must reuse the application, so createCount stays 1, yet it still fetches
// Workbooks again and puts the visible flag again, which is why those calls are counted twice.
// Success leaves the caller's message as it was.
TEST(Init, CreatesTheApplicationOnceAndRefreshesCollectionAndFlags) {
  FakeWorld world;
  world.InstallFactory();
  table::WideText message = u"kept";
  ASSERT_EQ(CodeOf(excel::Init(world.session, true), message), 0);
  ASSERT_EQ(CodeOf(excel::Init(world.session, false), message), 0);
  EXPECT_EQ(world.createCount, 1);
  EXPECT_EQ(message, u"kept");
  const auto visible = CallsOf(*world.log, "app", dispid::kApplicationVisible, InvokeKind::Put);
  // Stops the test here if a call is lacking, because the next lines index both entries.
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_TRUE(visible[0].args.back().boolValue());
  EXPECT_FALSE(visible[1].args.back().boolValue());
  EXPECT_EQ(CallsOf(*world.log, "app", dispid::kApplicationWorkbooks, InvokeKind::Get).size(), 2u);
  const auto control = CallsOf(*world.log, "app", dispid::kApplicationUserControl, InvokeKind::Put);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_FALSE(control[1].args.back().boolValue());
  EXPECT_EQ(world.session.excelWorkbooks.object(), world.workbooks);
}

// Each way of failing must end in the same code and message, so no exception of the factory gets
// past Init.
TEST(Init, ReportsSeventeenWhenExcelCannotBeCreated) {
  // However the creation fails: an Automation error, no object, or any other exception.
  const std::function<automation::DispatchPtr()> failures[] = {
      []() -> automation::DispatchPtr {
        throw automation::AutomationError(automation::kRegDbEClassNotReg);
      },
      [] { return automation::DispatchPtr(); },
      []() -> automation::DispatchPtr { throw std::runtime_error("no server"); },
      []() -> automation::DispatchPtr { throw std::bad_alloc(); },
  };
  for (const auto& fail : failures) {
    FakeWorld world;
    // The lambda refers to an element of failures, which outlives the Init call that runs it.
    automation::SetObjectFactoryForTesting([&](const std::string&) { return fail(); });
    // Starting from a filled message shows that a failure replaces the text rather than adding to
    // it.
    table::WideText message = u"old";
    EXPECT_EQ(CodeOf(excel::Init(world.session, false), message), 17);
    EXPECT_EQ(message, u"[Quillet::Init]Failed!");
    EXPECT_TRUE(world.session.excelApp.IsEmpty());
  }
}

TEST(Open, OpensAnExistingFileWithFourteenOmittedArguments) {
  FakeWorld world;
  world.InstallFactory();
  world.session.settings.visible = true;
  table::WideText message;
  // Mode 2 permits creating a workbook, but the file is found, so the outcome reports 0. Compare
  // the missing file below, where the same mode comes back as 1.
  int createMode = 2;
  excel::ExcelWorkbook workbook;
  const excel::OpenOutcome opened = excel::Open(world.session, workbook, "in.xlsx", createMode);
  ASSERT_EQ(CodeOf(opened.result, message), 0);
  EXPECT_EQ(opened.createMode, 0);
  EXPECT_EQ(workbook.object(), world.book);
  const auto open = CallsOf(*world.log, "workbooks", dispid::kWorkbooksOpen, InvokeKind::Call);
  ASSERT_EQ(open.size(), 1u);
  // The file name plus fourteen optional parameters. Each optional one has to be passed explicitly
  // as omitted, not left off the list.
  ASSERT_EQ(open[0].args.size(), 15u);
  EXPECT_EQ(Ascii(open[0].args[0]), "in.xlsx");
  for (size_t i = 1; i < 15; ++i) EXPECT_TRUE(open[0].args[i].IsOmitted()) << i;
  // Init was not called beforehand, so this put shows that Open brings the application up itself
  // and takes its visibility from the session's settings.
  EXPECT_TRUE(CallsOf(*world.log, "app", dispid::kApplicationVisible, InvokeKind::Put)[0]
                  .args.back()
                  .boolValue());
}

// Mode 0 refuses a missing file with code 19, names the path in the message and must not call Add.
// Mode 2 adds a new workbook and reports mode 1, which tells the caller that the book was created
// rather than opened.
TEST(Open, MissingFileFailsWithNineteenOrCreatesAWorkbook) {
  {
    FakeWorld world;
    world.InstallFactory();
    table::WideText message;
    int createMode = 0;
    excel::ExcelWorkbook workbook;
    EXPECT_EQ(CodeOf(excel::Open(world.session, workbook, "D:\\no\\such.xlsx", createMode).result,
                     message),
              19);
    EXPECT_EQ(message, u"[Quillet::Open]Failed! File:D:\\no\\such.xlsx");
    EXPECT_TRUE(workbook.IsEmpty());
    EXPECT_TRUE(CallsOf(*world.log, "workbooks", dispid::kWorkbooksAdd, InvokeKind::Call).empty());
  }
  {
    FakeWorld world;
    world.InstallFactory();
    table::WideText message = u"untouched";
    int createMode = 2;
    excel::ExcelWorkbook workbook;
    const excel::OpenOutcome opened = excel::Open(world.session, workbook, "new.xlsx", createMode);
    EXPECT_EQ(CodeOf(opened.result, message), 0);
    EXPECT_EQ(opened.createMode, 1);
    EXPECT_EQ(workbook.object(), world.newBook);
    EXPECT_EQ(message, u"untouched");
  }
}

// Unlike a missing file, an Excel error while adding the workbook is not turned into a result
// code: the exception reaches the caller, who has to be ready to catch it.
TEST(Open, FailingAddPropagates) {
  FakeWorld world;
  world.InstallFactory();
  world.workbooks->Fails(dispid::kWorkbooksAdd, InvokeKind::Call);
  int createMode = 1;
  excel::ExcelWorkbook workbook;
  EXPECT_THROW(excel::Open(world.session, workbook, "new.xlsx", createMode),
               automation::AutomationError);
}

// One row of the SelectSheet table: the sheet name and mode passed in, then everything expected
// afterwards.
struct SelectCase {
  std::string name;
  int modeIn;
  int result;
  // Becomes 1 when the sheet was cleared or newly added, and 0 when an existing sheet is used as
  // it stands. A failure returns the incoming mode, so 3 stays 3.
  int modeOut;
  int selected;  // index of the sheet selected; -1 none
  bool cleared;
  bool added;
  const char16_t* message;
};

// Names match without regard to case, and an empty name takes the first sheet. For an existing
// sheet only mode 2 clears; for a missing one modes 1 and 2 add it, while 0 and 3 fail with 21. So
// "DATA" with mode 1 selects sheet 1 untouched and returns 0, but "Missing" with mode 1 adds sheet
// 2 and returns 1.
TEST(SelectSheet, FindsCreatesOrClearsBySheetMode) {
  const SelectCase cases[] = {
      {"data", 0, 0, 0, 1, false, false, u""},
      {"DATA", 1, 0, 0, 1, false, false, u""},
      {"Data", 2, 0, 1, 1, true, false, u""},
      {"", 2, 0, 1, 0, true, false, u""},
      {"", 0, 0, 0, 0, false, false, u""},
      {"Missing", 0, 21, 0, -1, false, false, u"[Quillet::SelectSheet]Failed! Sheet:Missing"},
      {"Missing", 3, 21, 3, -1, false, false, u"[Quillet::SelectSheet]Failed! Sheet:Missing"},
      {"Missing", 1, 0, 1, 2, false, true, u""},
      {"Missing", 2, 0, 1, 2, false, true, u""},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.name + " mode " + std::to_string(c.modeIn));
    FakeWorld world({"Summary", "Data"});
    // Gives both existing sheets a used range that accepts Clear, so that a clear, wanted or not,
    // lands in the log instead of failing.
    for (auto& sheet : world.sheets) {
      auto used = std::make_shared<FakeObject>(sheet->name() + ".used", world.log);
      used->Accepts(dispid::kRangeClear, InvokeKind::Call);
      sheet->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
    }
    auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
    // The handle starts out on a sheet so that the failing rows prove it is emptied, not left
    // pointing at the earlier selection.
    auto sheet = Wrap<excel::ExcelWorksheet>(world.sheets[0]);
    table::WideText message;
    const excel::SheetOutcome selected =
        excel::SelectSheet(world.session, workbook, sheet, c.name, c.modeIn);
    EXPECT_EQ(CodeOf(selected.result, message), c.result);
    EXPECT_EQ(selected.sheetMode, c.modeOut);
    EXPECT_EQ(message, c.message);
    if (c.selected < 0) {
      EXPECT_TRUE(sheet.IsEmpty());
    } else {
      // Index 2 exists only once Add has enlarged the two-sheet world, so this guards the access
      // below.
      ASSERT_LT(static_cast<size_t>(c.selected), world.sheets.size());
      EXPECT_EQ(sheet.object(), world.sheets[static_cast<size_t>(c.selected)]);
    }
    bool cleared = false;
    // Counts a Clear on any object, so clearing the wrong sheet in a row that expects none is
    // caught too.
    for (const FakeCall& call : *world.log) cleared |= call.member == dispid::kRangeClear;
    EXPECT_EQ(cleared, c.cleared);
    const auto adds = CallsOf(*world.log, "worksheets", dispid::kWorksheetsAdd, InvokeKind::Call);
    EXPECT_EQ(adds.size(), c.added ? 1u : 0u);
    if (c.added) {
      // Before, After, Count and Type in Excel's order: only Count is given, as a 32-bit 1.
      ASSERT_EQ(adds[0].args.size(), 4u);
      EXPECT_TRUE(adds[0].args[0].IsOmitted());
      EXPECT_TRUE(adds[0].args[1].IsOmitted());
      EXPECT_EQ(adds[0].args[2].type(), VarType::I4);
      EXPECT_EQ(adds[0].args[2].intValue(), 1);
      EXPECT_TRUE(adds[0].args[3].IsOmitted());
      EXPECT_EQ(world.names[2], "Missing");
    }
    // Sheets are fetched by position with a 16-bit integer, not by name.
    for (const auto& item : CallsOf(*world.log, "worksheets", dispid::kCollectionItem, InvokeKind::Get)) {
      EXPECT_EQ(item.args.at(0).type(), VarType::I2);
    }
  }
}

// Clearing is best effort: the sheet is still selected with code 0 and no message. Only the mode
// tells the caller that old content may remain, being 0 where a successful clear gives 1.
TEST(SelectSheet, AFailingClearIsIgnoredAndLeavesModeZero) {
  // Excel's own failure, or any other exception, of UsedRange or of Clear.
  const struct {
    DispId member;
    InvokeKind kind;
    bool excelError;
  } failures[] = {
      {dispid::kRangeClear, InvokeKind::Call, true},
      {dispid::kRangeClear, InvokeKind::Call, false},
      {dispid::kWorksheetUsedRange, InvokeKind::Get, true},
      {dispid::kWorksheetUsedRange, InvokeKind::Get, false},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(std::to_string(f.member) + (f.excelError ? " Excel error" : " other"));
    FakeWorld world({"Data"});
    auto used = std::make_shared<FakeObject>("used", world.log);
    used->Accepts(dispid::kRangeClear, InvokeKind::Call);
    world.sheets[0]->Returns(dispid::kWorksheetUsedRange, InvokeKind::Get, Object(used));
    // Clear belongs to the range and UsedRange to the sheet, so the failure is planted on
    // whichever object receives the call.
    FakeObject& failing = f.member == dispid::kRangeClear ? *used : *world.sheets[0];
    if (f.excelError) {
      failing.Fails(f.member, f.kind);
    } else {
      failing.On(f.member, f.kind, [](const std::vector<Variant>&) -> Variant {
        throw std::runtime_error("lost");
      });
    }
    auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
    excel::ExcelWorksheet sheet;
    table::WideText message;
    const excel::SheetOutcome selected = excel::SelectSheet(world.session, workbook, sheet, "Data", 2);
    EXPECT_EQ(CodeOf(selected.result, message), 0);
    EXPECT_EQ(selected.sheetMode, 0);
    EXPECT_EQ(sheet.object(), world.sheets[0]);
    EXPECT_TRUE(message.empty());
  }
}

TEST(SelectSheet, NoSheetObtainedGivesSixteen) {
  FakeWorld world({"Data"});
  // Add succeeds but hands back an empty value, a case that raises no exception and must be
  // noticed from the missing object.
  world.worksheets->Returns(dispid::kWorksheetsAdd, InvokeKind::Call, Variant());
  auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
  excel::ExcelWorksheet sheet;
  table::WideText message;
  const excel::SheetOutcome selected = excel::SelectSheet(world.session, workbook, sheet, "Other", 1);
  EXPECT_EQ(CodeOf(selected.result, message), 16);
  EXPECT_EQ(message, u"[Quillet::SelectSheet]Failed! Unknown Error!");
  EXPECT_EQ(selected.sheetMode, 1);
}

// A relative path gets the working directory in front with its separators left alone, so
// "sub/out.CSV" becomes "D:\jobs\sub/out.CSV". A drive letter, a leading slash or a UNC prefix
// marks a path as complete.
TEST(Save, CompletesRelativePathsAndPassesTwelveArguments) {
  const struct {
    std::string path;
    std::string expected;
    int format;
  } cases[] = {
      {"out.xlsx", "D:\\jobs\\out.xlsx", 51},
      {"sub/out.CSV", "D:\\jobs\\sub/out.CSV", 6},
      {"E:\\x\\report.html", "E:\\x\\report.html", 44},
      {"/tmp/q/out.xls", "/tmp/q/out.xls", 56},
      {"\\\\server\\share\\out.xlsx", "\\\\server\\share\\out.xlsx", 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakeWorld world;
    // Prepares the session without logged calls, since the sequence below must hold nothing but
    // Save's own four.
    world.SelectDirectly(0);
    world.session.settings.workingDir = "D:\\jobs\\";
    auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
    ASSERT_EQ(CodeOf(excel::Save(world.session, workbook, c.path)), 0);
    // Alerts go off before SaveAs so that Excel does not stop to ask, for instance about
    // overwriting a file, and come back on last, after the book is marked as saved.
    EXPECT_EQ(Sequence(*world.log),
              (std::vector<std::string>{"app.put343", "book.call1925", "book.put298",
                                        "app.put343"}));
    const auto& alerts = CallsOf(*world.log, "app", dispid::kApplicationDisplayAlerts, InvokeKind::Put);
    EXPECT_FALSE(alerts[0].args.back().boolValue());
    EXPECT_TRUE(alerts[1].args.back().boolValue());
    const auto saveAs = CallsOf(*world.log, "book", dispid::kWorkbookSaveAs, InvokeKind::Call);
    ASSERT_EQ(saveAs.size(), 1u);
    const auto& args = saveAs[0].args;
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(Ascii(args[0]), c.expected);
    EXPECT_EQ(args[1].type(), VarType::I4);
    EXPECT_EQ(args[1].intValue(), c.format);
    for (size_t i : {2, 3, 4, 5, 8, 9, 10, 11}) EXPECT_TRUE(args[i].IsOmitted()) << i;
    // The types are checked along with the values because positions 6 and 7 both hold integers but
    // use different variant types, I4 and Int.
    EXPECT_EQ(args[6].type(), VarType::I4);
    EXPECT_EQ(args[6].intValue(), 0);
    EXPECT_EQ(args[7].type(), VarType::Int);
    EXPECT_EQ(args[7].intValue(), 1);
    EXPECT_TRUE(CallsOf(*world.log, "book", dispid::kWorkbookSaved, InvokeKind::Put)[0]
                    .args.back()
                    .boolValue());
  }
}

// The log must end at the failed SaveAs: marking the book as saved would let Excel close it
// without asking about the unsaved changes.
TEST(Save, FailureGivesSixteenWithoutMarkingSaved) {
  FakeWorld world;
  world.SelectDirectly(0);
  world.book->Fails(dispid::kWorkbookSaveAs, InvokeKind::Call);
  auto workbook = Wrap<excel::ExcelWorkbook>(world.book);
  EXPECT_EQ(CodeOf(excel::Save(world.session, workbook, "C:\\x.xlsx")), 16);
  EXPECT_EQ(Sequence(*world.log), (std::vector<std::string>{"app.put343", "book.call1925"}));
}

// Covers both missing halves: an application without a workbook, then a workbook without an
// application. The second must give up before making any call at all.
TEST(Save, NothingToSaveIsNeverSuccess) {
  FakeWorld world;
  world.SelectDirectly(0);
  excel::ExcelWorkbook none;
  EXPECT_EQ(CodeOf(excel::Save(world.session, none, "C:\\x.xlsx")), 16);
  FakeWorld noExcel;
  auto workbook = Wrap<excel::ExcelWorkbook>(noExcel.book);
  EXPECT_EQ(CodeOf(excel::Save(noExcel.session, workbook, "C:\\x.xlsx")), 16);
  EXPECT_TRUE(noExcel.log->empty());
}

}  // namespace
}  // namespace quillet::testing
