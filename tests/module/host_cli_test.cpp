// The command-line host `quillet`, run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using quillet::testing::BuildDir;
using quillet::testing::MakeTempDir;
using quillet::testing::ReadFile;
using quillet::testing::RunCommand;
using quillet::testing::WriteFile;

// Result of one run; anything the host writes to stderr is discarded and cannot be checked here.
struct HostRun {
  int status;
  std::string output;  // stdout only
};

class HostCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("host"); }
  void TearDown() override { RunCommand("rm -rf '" + dir_ + "'"); }

  // The arguments are pasted into the shell line unquoted, so one string can hold several; callers
  // must put single quotes around paths themselves. Each call overwrites stdout.txt, but its
  // content is already copied into the result.
  HostRun Quillet(const std::string& arguments) {
    const std::string out = dir_ + "/stdout.txt";
    const int status =
        RunCommand("'" + BuildDir() + "/quillet' " + arguments + " > '" + out + "' 2>/dev/null");
    return {status, ReadFile(out)};
  }

  std::string dir_;
};

TEST_F(HostCli, HelpAndBadArguments) {
  const HostRun help = Quillet("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: quillet"), std::string::npos);
  EXPECT_NE(help.output.find("examples:"), std::string::npos);
  struct Case {
    const char* arguments;
    int status;
  };
  // Malformed arguments give 64, a module that cannot be loaded 70 and a table file that cannot be
  // read 65.
  const Case cases[] = {
      {"noequals", 64},
      {"--table", 64},
      {"--bogus", 64},
      {"--module /nonexistent/libquillet.so function=list", 70},
      {"--table /nonexistent.csv function=list", 65},
  };
  for (const Case& c : cases) EXPECT_EQ(Quillet(c.arguments).status, c.status) << c.arguments;
}

TEST_F(HostCli, ClosingMessageAsTextAndJson) {
  const HostRun text = Quillet("function=list");
  EXPECT_EQ(text.status, 0);
  // The closing message has an empty text, which leaves a space after the colon at the end of the
  // line.
  EXPECT_EQ(text.output, "message level=1 code=0: \n");
  const HostRun json = Quillet("--json function=list");
  EXPECT_EQ(json.output, "{\"event\":\"message\",\"level\":1,\"code\":0,\"text\":\"\"}\n");
}

TEST_F(HostCli, ExitStatusIsTheResultCode) {
  const std::string missing = dir_ + "/missing.xlsx";
  const HostRun run = Quillet("function=read engine=embedded 'filename=" + missing + "'");
  // The same 19 appears as the process status and as the code in the printed message.
  EXPECT_EQ(run.status, 19);
  EXPECT_EQ(run.output, "message level=1 code=19: [Quillet::Open]Failed! File:" + missing + "\n");
}

TEST_F(HostCli, TooManyCellsInATableRow) {
  WriteFile(dir_ + "/t.csv", "a,b\n1,2,3\n");
  // The header names two columns and the row holds three cells. Since "list" by itself exits with
  // 0, the 65 comes from the table.
  EXPECT_EQ(Quillet("--table '" + dir_ + "/t.csv' function=list").status, 65);
}

// A UTF-8 CSV table written into a workbook through the host, read back by openpyxl.
TEST_F(HostCli, TableFromCsvReachesTheWorkbook) {
  // Covers a byte order mark, both line endings, a comma, doubled quotes and a line break inside
  // quotes, a blank line and a row shorter than the header.
  WriteFile(dir_ + "/t.csv",
            "\xEF\xBB\xBFName,Qty,Note\r\n"
            "\"Wid,get\",007,\"say \"\"hi\"\"\"\r\n"
            "\xE4\xB8\xAD\xE6\x96\x87,5,\"two\nlines\"\r\n"
            "\r\n"
            "last\n");
  const std::string book = dir_ + "/out.xlsx";
  const HostRun run = Quillet("function=write engine=embedded autosave=1 'filename=" + book +
                          "' --table '" + dir_ + "/t.csv'");
  ASSERT_EQ(run.status, 0) << run.output;
  // Prints one line per row: an empty cell becomes nothing and a line break inside a cell becomes
  // a visible \n, so it cannot be taken for the end of a row.
  WriteFile(dir_ + "/dump.py",
            "import sys, openpyxl\n"
            "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
            "for row in ws.iter_rows(values_only=True):\n"
            "    print('|'.join('' if v is None else str(v).replace('\\n', '\\\\n') for v in row))\n");
  ASSERT_EQ(RunCommand(quillet::testing::Python() + " '" + dir_ + "/dump.py' '" + book + "' > '" +
                       dir_ + "/dump.txt'"),
            0);
  // The mark is gone from "Name", 007 keeps its zeros, the blank line makes no row, and the short
  // row ends in two empty cells.
  EXPECT_EQ(ReadFile(dir_ + "/dump.txt"),
            "Name|Qty|Note\n"
            "Wid,get|007|say \"hi\"\n"
            "\xE4\xB8\xAD\xE6\x96\x87|5|two\\nlines\n"
            "last||\n");

  // Read back through the host as JSON: texts are escaped and UTF-8.
  const HostRun read =
      Quillet("--json function=read engine=embedded TL=A1 BR=C3 'filename=" + book + "'");
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.output.find("{\"event\":\"value\",\"channel\":1,\"position\":1,"
                             "\"name\":\"Note\",\"value\":\"say \\\"hi\\\"\"}\n"),
            std::string::npos)
      << read.output;
  // C3 is the lower right corner of the range read, so this cell is the last one in it; the row
  // "last" lies below.
  EXPECT_NE(read.output.find("\"value\":\"two\\nlines\"}"), std::string::npos);
  EXPECT_NE(read.output.find("\"value\":\"\xE4\xB8\xAD\xE6\x96\x87\"}"), std::string::npos);
}

}  // namespace
