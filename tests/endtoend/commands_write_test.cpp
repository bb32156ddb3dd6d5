#include <gtest/gtest.h>

#include <algorithm>

#include "endtoend/commands_support.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;
using Lines = std::vector<std::string>;

HostEvent Progress(const std::string& file) {
  return MessageEvent(1, 1, "[Quillet::Open]Success! Writing data To: " + file);
}
HostEvent Saved(const std::string& file) {
  return MessageEvent(1, 0, "[Quillet::Save]Success: " + file);
}

// The cell lines of one sheet of a dump.
Lines SheetLines(const Lines& dump, const std::string& sheet) {
  Lines lines;
  bool inside = false;
  for (const std::string& line : dump) {
    if (line.rfind("sheet ", 0) == 0) {
      inside = line == "sheet " + sheet;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Sheet names of a dump, in order.
Lines SheetNames(const Lines& dump) {
  Lines names;
  for (const std::string& line : dump) {
    if (line.rfind("sheet ", 0) == 0) names.push_back(line.substr(6));
  }
  return names;
}

class WriteCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.error().empty()) << host.error();
    folder = MakeTempDir("write");
  }
  // The table Name/Qty with rows (a, 1) and (b, 2).
  void NameQty() { host.Table({"Name", "Qty"}, {{"a", "1"}, {"b", "2"}}); }
  Events Write(const std::string& file, const std::string& sheet) {
    host.Option("function", "write");
    host.Option("filename", file);
    host.Option("sheet", sheet);
    return host.Execute();
  }
  TestHost host;
  std::string folder;
};

TEST_F(WriteCommand, TableModeInEveryOptionMode) {
  const Lines plainBefore = {"A1=Name", "B1=Qty", "A2=apple", "B2=3", "A3=pear", "B3=5"};
  const Lines appended = {"A1=Name", "B1=Qty", "A2=apple", "B2=3", "A3=pear",
                          "B3=5",    "A4=a",   "B4=1",     "A5=b", "B5=2"};
  const Lines headed = {"A1=Name", "B1=Qty", "A2=a", "B2=1", "A3=b", "B3=2"};
  const struct {
    const char* mode;
    std::string sheet;
    int code;
    std::string failure;
    Lines sheetAfter;
  } cases[] = {
      // 0 and 1 append the rows below an existing sheet's used range, without header.
      {"0", "Plain", 0, "", appended},
      {"1", "plain", 0, "", appended},
      // Below a used range that begins lower down (B3:D5), nothing of it is overwritten.
      {"0", "Offset", 0, "",
       {"B3=h1", "C3=h2", "D3=h3", "B4=a", "C4=b", "D4=c", "B5=d", "C5=e", "D5=f", "A6=a", "B6=1",
        "A7=b", "B7=2"}},
      // 2 (also the default) clears the sheet and writes it with a header.
      {"2", "Plain", 0, "", headed},
      {"", "Plain", 0, "", headed},
      // 1 and 2 add a missing sheet; 0 and other values do not.
      {"1", "Fresh", 0, "", headed},
      {"0", "Fresh", 21, "[Quillet::SelectSheet]Failed! Sheet:Fresh", {}},
      {"7", "Fresh", 21, "[Quillet::SelectSheet]Failed! Sheet:Fresh", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("OptionMode '") + c.mode + "', sheet " + c.sheet);
    const std::string book = MakeFixture(folder, "sheets");
    TestHost job;
    job.Table({"Name", "Qty"}, {{"a", "1"}, {"b", "2"}});
    job.Option("OptionMode", c.mode);
    job.Option("autosave", "TRUE");
    job.Option("function", "write");
    job.Option("filename", book);
    job.Option("sheet", c.sheet);
    const Events events = job.Execute();
    if (c.code != 0) {
      EXPECT_EQ(events, (Events{MessageEvent(1, c.code, c.failure)}));
      continue;
    }
    EXPECT_EQ(events, (Events{Progress(book), Saved(book)}));
    const Lines dump = DumpWorkbook(book);
    const std::string written = c.sheet == "plain" ? "Plain" : c.sheet;
    EXPECT_EQ(SheetLines(dump, written), c.sheetAfter) << ::testing::PrintToString(dump);
    if (written != "Plain") {
      EXPECT_EQ(SheetLines(dump, "Plain"), plainBefore);
    }
    EXPECT_EQ(SheetLines(dump, "Second"), (Lines{"A1=x"}));
  }
}

TEST_F(WriteCommand, MissingWorkbookIsCreatedOrRefused) {
  const std::string missing = folder + "/new.xlsx";
  NameQty();
  host.Option("OptionMode", "0");
  EXPECT_EQ(Write(missing, "Data"),
            (Events{MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + missing)}));

  host.Option("OptionMode", "2");
  host.Option("autosave", "1");
  host.Option("TL", "B2");
  EXPECT_EQ(Write(missing, "Data"), (Events{Progress(missing), Saved(missing)}));
  const Lines dump = DumpWorkbook(missing);
  EXPECT_EQ(SheetNames(dump), (Lines{"Data", "Sheet1"}));
  EXPECT_EQ(SheetLines(dump, "Data"),
            (Lines{"B2=Name", "C2=Qty", "B3=a", "C3=1", "B4=b", "C4=2"}));
}

TEST_F(WriteCommand, AutosaveOnlyForTrueOrOne) {
  const std::string book = MakeFixture(folder, "sheets");
  const Lines before = DumpWorkbook(book);
  NameQty();
  host.Option("autosave", "yes");
  EXPECT_EQ(Write(book, "Plain"),
            (Events{Progress(book), MessageEvent(1, 0, "[Quillet::Write]Success!")}));
  EXPECT_EQ(DumpWorkbook(book), before);
}

TEST_F(WriteCommand, AutosaveByExtensionReadBackIndependently) {
  const struct {
    const char* name;
    const char* reader;
  } cases[] = {{"out.csv", "csv"}, {"out.html", "html"}, {"OUT.CSV", "csv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost job;
    job.Table({"Name", "Qty"}, {{"a", "1"}, {"b, c", "0012"}});
    job.Option("autosave", "true");
    job.Option("function", "write");
    const std::string target = folder + "/" + c.name;
    job.Option("filename", target);
    job.Option("sheet", "Data");
    EXPECT_EQ(job.Execute(), (Events{Progress(target), Saved(target)}));
    EXPECT_EQ(FixtureScript(std::string(c.reader) + " '" + target + "'"),
              (Lines{"Name|Qty", "a|1", "b, c|0012"}));
  }
}

TEST_F(WriteCommand, RelativeFilenameSavesIntoTheWorkingFolder) {
  // A call naming a file in folder sets the working folder; a later bare name is saved
  // there (the new workbook, since Excel does not find the bare name to open it).
  host.Option("function", "none");
  host.Option("filename", folder + "/any.xlsx");
  EXPECT_EQ(host.Execute(), (Events{MessageEvent(1, 0, "")}));
  NameQty();
  host.Option("autosave", "true");
  EXPECT_EQ(Write("relative-out.xlsx", "Data"),
            (Events{Progress("relative-out.xlsx"), Saved("relative-out.xlsx")}));
  EXPECT_EQ(SheetLines(DumpWorkbook(folder + "/relative-out.xlsx"), "Data"),
            (Lines{"A1=Name", "B1=Qty", "A2=a", "B2=1", "A3=b", "B3=2"}));
}

TEST_F(WriteCommand, FailedSaveEndsWithCodeOne) {
  const std::string target = folder + "/no/such/folder/out.xlsx";
  NameQty();
  host.Option("autosave", "true");
  EXPECT_EQ(Write(target, "Data"),
            (Events{Progress(target),
                    MessageEvent(1, 1, "[Quillet::Save]Failed! Please Check File:" + target)}));
}

// A table of 100,000 rows goes into the sheet whole (Excel takes blocks of at most 32767
// rows at a time); openpyxl reads back every cell.
TEST_F(WriteCommand, LargeTableWrittenWhole) {
  constexpr int kRows = 100000, kColumns = 10;
  std::vector<std::string> names;
  for (int c = 0; c < kColumns; ++c) names.push_back("C" + std::to_string(c));
  std::vector<std::vector<std::string>> rows(kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) rows[r].push_back(std::to_string(r) + "-" + std::to_string(c));
  host.Table(names, rows);
  host.Option("autosave", "true");
  const std::string target = folder + "/big.xlsx";
  EXPECT_EQ(Write(target, "Data"), (Events{Progress(target), Saved(target)}));
  const std::string script = folder + "/check.py";
  WriteFile(script,
            "import sys, openpyxl\n"
            "ws = openpyxl.load_workbook(sys.argv[1], read_only=True)['Data']\n"
            "bad = n = 0\n"
            "for i, row in enumerate(ws.iter_rows(values_only=True)):\n"
            "    want = tuple(('C%d' % c) if i == 0 else '%d-%d' % (i - 1, c) for c in range(10))\n"
            "    bad += row != want\n"
            "    n += 1\n"
            "print(n, bad)\n");
  const std::string out = folder + "/check.txt";
  ASSERT_EQ(RunCommand(Python() + " '" + script + "' '" + target + "' > '" + out + "'"), 0);
  EXPECT_EQ(ReadFile(out), "100001 0\n");
}

// The form: A1 "Order form" (bold, filled, merged A1:D1), A3 Item, B3 Total, C4
// "earlier", D4 "/", E4 #N/A, B6 "old"; sheet Notes beside it.
TEST_F(WriteCommand, ExplicitCellsIntoAUsersForm) {
  const std::string book = MakeFixture(folder, "form");
  host.Table({"Total", "Item", "Note"}, {{"10", "pen", ""}, {"20", "ink", "n2"}});
  host.Option("explicit", "1");
  host.Option("OptionMode", "0");
  host.Option("autosave", "true");
  host.Option("blankskip", "1");
  // Every row: Total into B4, extended into C4 and the protected D4.
  host.Option("Total", "B4,C4.,D4,");
  // Per row: Item1 names row 1's cell; the lookup is case-sensitive, so the option
  // item2 gives row 2 none.
  host.Option("Item1", "A4");
  host.Option("item2", "A9");
  // Blank in row 1 skipped with blankskip; row 2 replaces B6 and extends the empty A5.
  host.Option("Note", "B6,A5.");
  EXPECT_EQ(Write(book, "Form"), (Events{Saved(book)}));
  EXPECT_EQ(SheetLines(DumpWorkbook(book), "Form"),
            (Lines{"A1=Order form", "A3=Item", "B3=Total", "A4=pen", "B4=20",
                   "C4=earlier,10,20", "D4=/", "E4=#N/A", "A5=,n2", "B6=n2"}));
  EXPECT_EQ(FixtureScript("form-facts '" + book + "'"),
            (Lines{"sheets Form,Notes", "A1 bold=True size=14 fill=FFFF00", "merged A1:D1",
                   "width A=30.0", "Notes A1=keep me B2=42"}));
}

TEST_F(WriteCommand, ExplicitBlankWithoutBlankskipEmptiesOrExtends) {
  const std::string book = MakeFixture(folder, "form");
  host.Table({"Note"}, {{""}});
  host.Option("explicit", "1");
  host.Option("OptionMode", "1");
  host.Option("autosave", "true");
  host.Option("Note", "B6,C4.");
  EXPECT_EQ(Write(book, "Form"), (Events{Saved(book)}));
  const Lines form = SheetLines(DumpWorkbook(book), "Form");
  EXPECT_EQ(std::count(form.begin(), form.end(), "C4=earlier,"), 1);
  EXPECT_EQ(std::count(form.begin(), form.end(), "B6=old"), 0);
}

TEST_F(WriteCommand, ExplicitCellExcelRefusesEndsWithSixteenAndNoSave) {
  const struct {
    std::string addresses;
    std::string message;
  } cases[] = {
      {"B4,E4.", "[Quillet::Write]Failed! Cell E4 holds a value that cannot be read as text"},
      {"B4,!!", "[Quillet::Write]Failed! Cell !! is not a cell reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addresses);
    const std::string book = MakeFixture(folder, "form");
    const Lines before = DumpWorkbook(book);
    TestHost job;
    job.Table({"Total"}, {{"10"}});
    job.Option("explicit", "1");
    job.Option("OptionMode", "0");
    job.Option("autosave", "true");
    job.Option("Total", c.addresses);
    job.Option("function", "write");
    job.Option("filename", book);
    job.Option("sheet", "Form");
    EXPECT_EQ(job.Execute(), (Events{MessageEvent(1, 16, c.message)}));
    EXPECT_EQ(DumpWorkbook(book), before);
  }
}

TEST_F(WriteCommand, ExplicitWithoutMatchingOptionsLeavesAnEmptyMessage) {
  const std::string book = MakeFixture(folder, "form");
  host.Table({"Unmapped"}, {{"v"}});
  host.Option("explicit", "1");
  host.Option("OptionMode", "0");
  EXPECT_EQ(Write(book, "Form"), (Events{MessageEvent(1, 0, "")}));
}

}  // namespace
}  // namespace quillet::testing
