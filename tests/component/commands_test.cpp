// The commands against a scripted Excel: what they ask of it, in which order, and what
// the host hears.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/create_object.h"
#include "automation/dispids.h"
#include "component/fakes.h"
#include "component/quillet_component.h"
#include "platform/posix/platform_settings.h"

namespace quillet::component {
namespace {

namespace dispid = automation::dispid;
using automation::DispId;
using automation::InvokeKind;
using automation::Variant;
using testing::Event;
using testing::MessageEvent;
using testing::RecordingNotifier;
using testing::ScriptedCall;
using testing::ScriptedObject;

const QuilletChar* H(const std::u16string& text) {
  return reinterpret_cast<const QuilletChar*>(text.c_str());
}

// Excel with one openable workbook "in.xlsx" holding the one worksheet "Data", whose key
// column finds its key in row 7 and whose cells display "shown <address>".
struct ScriptedExcel {
  ScriptedExcel() {
    auto answerName = [](const std::u16string& name) {
      return [name](DispId m, InvokeKind k, const std::vector<Variant>&) {
        return m == dispid::kWorksheetName && k == InvokeKind::Get ? Variant::Text(name)
                                                                   : Variant();
      };
    };
    match = std::make_shared<ScriptedObject>("match", log, [](DispId m, InvokeKind, auto&) {
      return m == dispid::kRangeRow ? Variant::I4(7) : Variant();
    });
    area = std::make_shared<ScriptedObject>("area", log, [this](DispId m, InvokeKind, auto&) {
      return m == dispid::kRangeFind ? Variant::Object(match) : Variant::I4(40);
    });
    sheet = std::make_shared<ScriptedObject>(
        "sheet", log, [this, answerName](DispId m, InvokeKind k, const std::vector<Variant>& a) {
          if (m == dispid::kWorksheetUsedRange || m == dispid::kWorksheetCells)
            return Variant::Object(area);
          if (m == dispid::kWorksheetRange && a.size() == 2 && a[1].text() == u"!!")
            automation::ThrowExcelError("not a cell reference");
          if (m == dispid::kWorksheetRange && a.size() == 2 && a[0].text() != a[1].text())
            return Variant::Object(area);
          if (m == dispid::kWorksheetRange) {
            const std::u16string shown = u"shown " + std::u16string(a[0].text());
            return Variant::Object(std::make_shared<ScriptedObject>(
                "cell", log, [shown](DispId member, InvokeKind, auto&) {
                  return member == dispid::kRangeText ? Variant::Text(shown) : Variant();
                }));
          }
          return answerName(u"Data")(m, k, a);
        });
    sheets = std::make_shared<ScriptedObject>("sheets", log, [this](DispId m, InvokeKind, auto&) {
      if (m == dispid::kCollectionCount) return Variant::I4(1);
      if (m == dispid::kCollectionItem) return Variant::Object(sheet);
      return Variant();
    });
    book = std::make_shared<ScriptedObject>("book", log, [this](DispId m, InvokeKind, auto&) {
      if (m == dispid::kWorkbookWorksheets && worksheetsFail)
        automation::ThrowExcelError("no worksheets");
      if (m == dispid::kWorkbookSaved && savedFails) automation::ThrowExcelError("read-only");
      return m == dispid::kWorkbookWorksheets || m == dispid::kWorkbookSheets
                 ? Variant::Object(sheets)
                 : Variant();
    });
    workbooks = std::make_shared<ScriptedObject>(
        "workbooks", log, [this](DispId m, InvokeKind, const std::vector<Variant>& a) {
          if (m == dispid::kWorkbooksOpen && a.at(0).text() == u"in.xlsx" &&
              opensToFail-- <= 0)
            return Variant::Object(book);
          automation::ThrowExcelError("cannot open");
        });
    app = std::make_shared<ScriptedObject>(
        "app", log, [this](DispId m, InvokeKind, const std::vector<Variant>& a) {
          if (m == dispid::kApplicationWorkbooks) return Variant::Object(workbooks);
          if (m == dispid::kApplicationRun) return run(a);
          return Variant();
        });
    automation::SetObjectFactoryForTesting([this](const std::string&) { return app; });
  }
  ~ScriptedExcel() { automation::SetObjectFactoryForTesting(nullptr); }

  // Calls of one member, in order.
  std::vector<ScriptedCall> Calls(const std::string& object, DispId member,
                                  InvokeKind kind) const {
    std::vector<ScriptedCall> found;
    for (const ScriptedCall& call : log) {
      if (call.object == object && call.member == member && call.kind == kind)
        found.push_back(call);
    }
    return found;
  }
  // Position of the first call of a member in the log; -1 when there is none.
  int IndexOf(const std::string& object, DispId member) const {
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].object == object && log[i].member == member) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<ScriptedCall> log;
  bool worksheetsFail = false;  // Workbook.Worksheets raises Excel's failure
  bool savedFails = false;      // so does Workbook.Saved
  int opensToFail = 0;          // so many opens of in.xlsx fail before one succeeds
  std::function<Variant(const std::vector<Variant>&)> run = [](auto&) { return Variant(); };
  std::shared_ptr<ScriptedObject> app, workbooks, book, sheets, sheet, area, match;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::posix::SetCodePageForTesting(936));
    component.SetHostNotifier(&notifier);
  }
  void TearDown() override { platform::posix::SetCodePageForTesting(0); }
  void Option(const std::u16string& name, const std::u16string& value) {
    component.SetParameter(H(name), H(value), 4);
  }
  std::vector<Event> Run(const std::u16string& function, const std::u16string& file,
                         const std::u16string& sheet) {
    notifier.events.clear();
    Option(u"function", function);
    Option(u"filename", file);
    Option(u"sheet", sheet);
    component.Execute();
    return notifier.events;
  }

  ScriptedExcel excel;
  RecordingNotifier notifier;
  QuilletComponent component;
};

Event Value(std::u16string name, std::u16string value, int32_t position) {
  return {false, 1, position, std::move(name), std::move(value)};
}

TEST_F(Commands, MacroRunsOnTheActivatedSheetAndClosesAtLevelTwo) {
  const Event progress = MessageEvent(1, 1, u"Open Success! Running Macro: in.xlsx");
  const struct {
    const char* label;
    std::u16string file, sheet;
    std::function<Variant(const std::vector<Variant>&)> run;
    std::vector<Event> events;
    size_t savedPuts;
    bool savedFails = false;
  } cases[] = {
      {"returns 42", u"in.xlsx", u"data", [](auto&) { return Variant::I4(42); },
       {progress, MessageEvent(2, 0, u"42")}, 1},
      {"returns nothing", u"in.xlsx", u"", [](auto&) { return Variant(); },
       {progress, MessageEvent(2, 0, u"")}, 1},
      {"fails inside", u"in.xlsx", u"Data",
       [](auto&) -> Variant { automation::ThrowExcelError("no macro"); },
       {progress, MessageEvent(2, 16, u"")}, 1},
      {"result is no text", u"in.xlsx", u"Data",
       [](auto&) { return Variant::Error(static_cast<automation::HResult>(0x800A07FAu)); },
       {progress, MessageEvent(2, 16, u"")}, 1},
      {"missing sheet", u"in.xlsx", u"Other", nullptr,
       {MessageEvent(2, 21, u"[Quillet::SelectSheet]Failed! Sheet:Other")}, 1},
      {"missing file", u"gone.xlsx", u"Data", nullptr,
       {MessageEvent(1, 19, u"[Quillet::Open]Failed! File:gone.xlsx")}, 0},
      {"Saved flag refused", u"in.xlsx", u"Data", [](auto&) { return Variant::I4(42); },
       {progress, MessageEvent(2, 16, u"42")}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedExcel world;
    if (c.run) world.run = c.run;
    world.savedFails = c.savedFails;
    RecordingNotifier host;
    QuilletComponent fresh;
    fresh.SetHostNotifier(&host);
    for (const auto& [name, value] : {std::pair<std::u16string, std::u16string>{u"function", u"execmacro"},
                                      {u"filename", c.file},
                                      {u"sheet", c.sheet},
                                      {u"macro", u"Module1.Total"}}) {
      fresh.SetParameter(H(name), H(value), 4);
    }
    fresh.Execute();
    EXPECT_EQ(host.events, c.events);
    const auto saved = world.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put);
    ASSERT_EQ(saved.size(), c.savedPuts);
    if (!saved.empty()) {
      EXPECT_EQ(saved[0].args.at(0).type(), automation::VarType::Bool);
      EXPECT_TRUE(saved[0].args.at(0).boolValue());
    }
    const auto runs = world.Calls("app", dispid::kApplicationRun, InvokeKind::Call);
    if (c.events.size() < 2) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    // The macro name, then 30 omitted arguments, after the sheet was activated.
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].args.size(), 31u);
    EXPECT_EQ(runs[0].args[0].text(), u"Module1.Total");
    for (size_t i = 1; i < runs[0].args.size(); ++i) EXPECT_TRUE(runs[0].args[i].IsOmitted());
    const int activated = world.IndexOf("sheet", dispid::kWorksheetActivate);
    ASSERT_GE(activated, 0);
    EXPECT_LT(activated, world.IndexOf("app", dispid::kApplicationRun));
    EXPECT_LT(world.IndexOf("app", dispid::kApplicationRun),
              world.IndexOf("book", dispid::kWorkbookSaved));
  }
}

TEST_F(Commands, FailedReadStillMarksTheEarlierWorkbookSaved) {
  // A new component holds no workbook: the Saved flag reaches nothing.
  EXPECT_EQ(Run(u"read", u"gone.xlsx", u"Data"),
            (std::vector<Event>{MessageEvent(1, 19, u"[Quillet::Open]Failed! File:gone.xlsx")}));
  EXPECT_TRUE(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).empty());
  // After a command that opened in.xlsx, the failed read marks that workbook.
  Option(u"macro", u"M");
  Run(u"execmacro", u"in.xlsx", u"Data");
  ASSERT_EQ(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).size(), 1u);
  EXPECT_EQ(Run(u"read", u"gone.xlsx", u"Data"),
            (std::vector<Event>{MessageEvent(1, 19, u"[Quillet::Open]Failed! File:gone.xlsx")}));
  EXPECT_EQ(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).size(), 2u);
  // A missing sheet too, after opening the workbook again.
  EXPECT_EQ(Run(u"read", u"in.xlsx", u"Other"),
            (std::vector<Event>{MessageEvent(1, 21, u"[Quillet::SelectSheet]Failed! Sheet:Other")}));
  EXPECT_EQ(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).size(), 3u);
}

TEST_F(Commands, UncaughtFailureAfterOpeningStillMarksTheWorkbookSaved) {
  // A corner address Excel refuses fails inside the read.
  Option(u"TL", u"!!");
  EXPECT_EQ(Run(u"read", u"in.xlsx", u"Data"),
            (std::vector<Event>{
                MessageEvent(1, 1, u"[Quillet::Open]Success! Reading data From: in.xlsx"),
                MessageEvent(1, 16, u"")}));
  EXPECT_EQ(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).size(), 1u);
  // A sheet search that fails, in the read and in the macro command, which closes at
  // level 2 once its workbook is open.
  excel.worksheetsFail = true;
  for (const auto& [function, level] : {std::pair<const char16_t*, int>{u"read", 1},
                                        {u"execmacro", 2}}) {
    excel.log.clear();
    EXPECT_EQ(Run(function, u"in.xlsx", u"Data"),
              (std::vector<Event>{MessageEvent(level, 16, u"")}));
    EXPECT_EQ(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).size(), 1u);
  }
}

TEST_F(Commands, GetValueUsesWrappersOfItsOwnAndOneSearch) {
  Option(u"mapkey", u"Acme");
  Option(u"mapkeycol", u"A");
  const struct {
    std::u16string columns;
    std::vector<Event> events;
  } cases[] = {
      {u"D", {Value(u"Acme", u"shown D7", 0), MessageEvent(1, 0, u"[Quillet::GetValue]Success!")}},
      {u"D,E,D",
       {Value(u"D", u"shown D7", 0), Value(u"E", u"shown E7", 1),
        MessageEvent(1, 0, u"[Quillet::GetValues]Success!")}},
  };
  for (const auto& c : cases) {
    excel.log.clear();
    Option(u"mapvalcol", c.columns);
    EXPECT_EQ(Run(u"GetValue", u"in.xlsx", u"Data"), c.events);
    EXPECT_EQ(excel.Calls("workbooks", dispid::kWorkbooksOpen, InvokeKind::Call).size(), 1u);
    EXPECT_EQ(excel.Calls("area", dispid::kRangeFind, InvokeKind::Call).size(), 1u);
    // The component's own workbook and sheet are not touched; nothing is marked saved.
    EXPECT_TRUE(component.Session().excelWorkbook.IsEmpty());
    EXPECT_TRUE(component.Session().excelSheet.IsEmpty());
    EXPECT_TRUE(excel.Calls("book", dispid::kWorkbookSaved, InvokeKind::Put).empty());
  }
}

TEST_F(Commands, GetValuesGoesOnAfterAFailedLookupAndEndsWithTheLastCode) {
  Option(u"mapkey", u"Acme");
  Option(u"mapvalcol", u"D,E");
  // The first lookup cannot open the workbook; the second opens it and reads E.
  excel.opensToFail = 1;
  EXPECT_EQ(Run(u"GetValue", u"in.xlsx", u"Data"),
            (std::vector<Event>{Value(u"E", u"shown E7", 0),
                                MessageEvent(1, 0, u"[Quillet::GetValues]Success!")}));
  // Each lookup fails: the code of the last one, and no value.
  excel.opensToFail = 2;
  EXPECT_EQ(Run(u"GetValue", u"in.xlsx", u"Data"),
            (std::vector<Event>{MessageEvent(1, 19, u"[Quillet::GetValues]Failed!")}));
}

}  // namespace
}  // namespace quillet::component
