// The command-line host `quillet`, run as a user runs it: its checks, help, hints and
// the way it prints what the component sends.
#include <gtest/gtest.h>

#include <string>

#include "host/function_catalog.h"
#include "host/run_host.h"
#include "support/test_support.h"

namespace {

using quillet::testing::BuildDir;
using quillet::testing::CommandRun;
using quillet::testing::MakeTempDir;
using quillet::testing::ModulePath;
using quillet::testing::ReadFile;
using quillet::testing::RunCommand;
using quillet::testing::RunInFolder;
using quillet::testing::ShellQuote;
using quillet::testing::WriteFile;

class HostCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("host"); }
  void TearDown() override { RunCommand("rm -rf " + ShellQuote(dir_)); }

  CommandRun Quillet(const std::string& arguments) {
    return RunInFolder(dir_, ShellQuote(BuildDir() + "/quillet") + " " + arguments);
  }

  std::string dir_;
};

TEST_F(HostCli, HelpListsTheFunctionsAndTheOptionsOfEach) {
  const CommandRun help = Quillet("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quillet"), std::string::npos);
  for (const auto& function : quillet::host::Functions()) {
    EXPECT_NE(help.out.find(std::string(function.name) + " "), std::string::npos) << function.name;
    EXPECT_NE(help.out.find(function.summary), std::string::npos) << function.name;
  }
  // The options a function reads, with meaning and default, and an example; none other.
  const CommandRun read = Quillet("help READ");
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.out.find("  BR "), std::string::npos);
  EXPECT_NE(read.out.find("bottom-right cell of the block read"), std::string::npos);
  EXPECT_NE(read.out.find("visible      1 or true: show the spreadsheet application (default off)"),
            std::string::npos)
      << read.out;
  EXPECT_EQ(read.out.find("autosave"), std::string::npos);
  EXPECT_NE(read.out.find("example:\n  quillet function=read "), std::string::npos);

  const CommandRun version = Quillet("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Quillet 3.0\n");
}

TEST_F(HostCli, BadArguments) {
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"noequals", 64},
      {"--table", 64},
      {"--bogus", 64},
      {"--table-encoding ebcdic function=read", 64},
      {"--module /nonexistent/libquillet.so function=read", 70},
      {"--table /nonexistent.csv function=read", 65},
  };
  for (const auto& c : cases) EXPECT_EQ(Quillet(c.arguments).status, c.status) << c.arguments;
  WriteFile(dir_ + "/t.csv", "a,b\n1,2,3\n");
  EXPECT_EQ(Quillet("--table t.csv function=write").status, 65);
}

// Each easy mistake: the exit status, and the words that name the cause.
TEST_F(HostCli, MistakesAreNamed) {
  const std::string functions =
      "(functions: write, read, GetValue, execmacro, project2csv, promotion2csv)";
  WriteFile(dir_ + "/rows.csv", "Name,Amount\nPear,12\nFig,3\n");
  WriteFile(dir_ + "/job.csv", "function,filename\nraed,x.xlsx\n");
  const struct {
    std::string arguments;
    int status;
    std::string named;   // printed (standard output or error)
    std::string absent;  // not printed
  } cases[] = {
      {"function=raed", 2, "quillet: unknown function 'raed' " + functions, ""},
      {"", 2, "quillet: no function given " + functions, ""},
      {"function= sheet=Data", 2, "no function given", ""},
      // Found as the module finds it: the table's first row when the option is missing.
      {"--table job.csv", 2, "unknown function 'raed'", ""},
      // Another module may know it: a warning, and the job runs (the module's code 0).
      {"--module " + ShellQuote(ModulePath()) + " function=raed", 0,
       "quillet: warning: unknown function 'raed'", ""},
      {"help raed", 2, "unknown function 'raed' " + functions, ""},
      {"function=read filename=gone.xlsx blankskip=1 bogus=2", 19,
       "option 'blankskip' is not read by read (it is read by write)", ""},
      {"function=read filename=gone.xlsx bogus=2", 19, "option 'bogus' is read by no function", ""},
      {"function=write filename=a.xlsx Amount=B2 --table rows.csv", 0,
       "option 'Amount' is read by no function (an option named after a table column lists "
       "target cells only with explicit=1)",
       ""},
      {"function=write filename=b.xlsx explicit=1 amount=B2 --table rows.csv", 0,
       "explicit mode matches the table's column names with their letter case", ""},
      // Options explicit mode reads, and the options every function reads: no warning.
      {"function=write filename=c.xlsx explicit=1 Amount=B2 Name1=C2 Name2=C3 typed=1 "
       "diagnostics=1 progress=1 engine=embedded autosave=1 --table rows.csv",
       0, "", "warning"},
      {"function=write filename=d.xlsx --table rows.csv", 0,
       "quillet: hint: autosave is not set, so the workbook was written but not saved; add "
       "autosave=1 to save it",
       ""},
      {"function=write filename=e.xlsx autosave=yes --table rows.csv", 0,
       "autosave=yes is not on (1 or true is)", ""},
      {"function=write filename=f.xlsx autosave=TRUE --table rows.csv", 0, "", "hint"},
      // Failures the module reports: the cause (level 3) names what failed and why.
      {"function=read filename=gone.xlsx", 19,
       "message level=3 code=19: The workbook 'gone.xlsx' cannot be opened: 'gone.xlsx' could "
       "not be found or opened: no such file",
       ""},
      {"function=read filename=folder.xlsx", 19, "it is a folder, not a file", ""},
      {"function=read filename=cut.xlsx", 19, "is not a readable workbook", ""},
      {"function=write filename=g.xlsx sheet=2024/03 --table rows.csv", 16,
       "message level=3 code=16: The new sheet cannot be named '2024/03'", ""},
      {"function=write filename=h.xlsx TL=XFE1 --table rows.csv", 16,
       "The top-left cell (option \"TL\") 'XFE1' is not a cell of the sheet", ""},
      {"function=write filename=i.xlsx", 16, "There is no table to write", ""},
      {"function=write filename=rows.csv sheet=Data OptionMode=0 --table rows.csv", 21,
       "The workbook has no sheet 'Data' (its sheets: 'rows')", ""},
      {"function=execmacro filename=rows.csv macro=Refresh", 16,
       "message level=3 code=16: The macro 'Refresh' failed", ""},
      {"function=GetValue filename=rows.csv mapkey=kiwi mapkeycol=A mapvalcol=B", 16,
       "The key 'kiwi' (option \"mapkey\") is in no column A", ""},
      {"function=project2csv filedir=. file2match=*.none", 18,
       "No file matches '*.none' in the folder '.'", ""},
      {"function=promotion2csv filedir=. file2match=rows.csv destDir=.", 19,
       "The mapping workbook (option \"dbmapsheet\") cannot be used", ""},
      // Without diagnostics the module says no more than it always did.
      {"function=read filename=gone.xlsx diagnostics=0", 19, "", "level=3"},
  };
  RunCommand("mkdir " + ShellQuote(dir_ + "/folder.xlsx"));
  WriteFile(dir_ + "/cut.xlsx", "PK\x03\x04 not a whole package");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandRun run = Quillet(c.arguments);
    const std::string printed = run.out + run.err;
    EXPECT_EQ(run.status, c.status) << printed;
    if (!c.named.empty()) {
      EXPECT_NE(printed.find(c.named), std::string::npos) << printed;
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(printed.find(c.absent), std::string::npos) << printed;
    }
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");  // refused before anything ran
    }
  }
}

TEST_F(HostCli, ClosingMessageAsTextAndJson) {
  const std::string module = "--module " + ShellQuote(ModulePath()) + " ";
  const CommandRun text = Quillet(module + "function=list");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "message level=1 code=0: \n");
  const CommandRun json = Quillet(module + "--json function=list");
  EXPECT_EQ(json.out, "{\"event\":\"message\",\"level\":1,\"code\":0,\"text\":\"\"}\n");
}

TEST_F(HostCli, ExitStatusIsTheResultCode) {
  const std::string missing = dir_ + "/missing.xlsx";
  const CommandRun run =
      Quillet("function=read engine=embedded diagnostics=0 " + ShellQuote("filename=" + missing));
  EXPECT_EQ(run.status, 19);
  EXPECT_EQ(run.out, "message level=1 code=19: [Quillet::Open]Failed! File:" + missing + "\n");
}

// An Excel 97-2003 workbook encrypted with a password (by LibreOffice): the cause says so.
TEST_F(HostCli, EncryptedWorkbookNamesItsCause) {
  WriteFile(dir_ + "/rows.csv", "Name,Qty\nPear,12\n");
  ASSERT_EQ(Quillet("function=write filename=plain.xlsx autosave=1 --table rows.csv").status, 0);
  ASSERT_EQ(RunCommand(quillet::testing::Python() + " " +
                       ShellQuote(quillet::testing::SourceDir() +
                                  "/tests/fixtures/xls_with_password.py") +
                       " " + ShellQuote(dir_ + "/plain.xlsx") + " " +
                       ShellQuote(dir_ + "/secret.xls") + " secret " +
                       ShellQuote(dir_ + "/lo-profile") + " >/dev/null 2>&1"),
            0);
  const CommandRun run = Quillet("function=read filename=secret.xls");
  EXPECT_EQ(run.status, 19);
  EXPECT_NE(run.out.find("message level=3 code=19: The workbook 'secret.xls' cannot be opened: "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("password protected"), std::string::npos) << run.out;
}

// Progress (level 4) goes to standard error, never among the values and messages.
TEST_F(HostCli, ProgressOnStandardError) {
  const std::string examples = ShellQuote(quillet::testing::SourceDir() + "/examples/");
  const std::string job = "function=project2csv filedir=" + examples +
                          "project/ file2match='*.xlsx' destDir=. dbmapsheet=" + examples +
                          "reference/mapping.xlsx";
  const CommandRun plain = Quillet(job);
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_NE(plain.err.find("message level=4 code=1: Converting 1 of 2: '"), std::string::npos)
      << plain.err;
  EXPECT_EQ(plain.out.find("level=4"), std::string::npos);
  const CommandRun json = Quillet("--json " + job);
  EXPECT_NE(json.err.find("{\"event\":\"message\",\"level\":4,\"code\":1,"
                          "\"text\":\"Converting 2 of 2: '"),
            std::string::npos)
      << json.err;
  EXPECT_EQ(Quillet(job + " progress=0").err.find("level=4"), std::string::npos);
}

// A table file in code page 936 is read as such (with a note), not as '???'; a UTF-8
// file as UTF-8; --table-encoding decides when told.
TEST_F(HostCli, TableFileEncoding) {
  const std::string pearGbk = "\xC6\xBB\xB9\xFB";  // 苹果 in code page 936
  const std::string pearUtf8 = "\xE8\x8B\xB9\xE6\x9E\x9C";
  WriteFile(dir_ + "/gbk.csv", "Name\n" + pearGbk + "\n");
  WriteFile(dir_ + "/utf8.csv", "Name\n" + pearUtf8 + "\n");
  const struct {
    std::string options;
    std::string note;  // empty: no note
    std::string value;
  } cases[] = {
      {"--table gbk.csv", "gbk.csv is not valid UTF-8: read in code page 936", pearUtf8},
      {"--table utf8.csv", "", pearUtf8},
      {"--table gbk.csv --table-encoding 936", "", pearUtf8},
      {"--table gbk.csv --table-encoding utf-8", "", "???"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    RunCommand("rm -f " + ShellQuote(dir_ + "/t.xlsx"));
    const CommandRun write = Quillet("function=write filename=t.xlsx autosave=1 " + c.options);
    ASSERT_EQ(write.status, 0) << write.out << write.err;
    if (c.note.empty()) {
      EXPECT_EQ(write.err.find("note:"), std::string::npos) << write.err;
    } else {
      EXPECT_NE(write.err.find("quillet: note: " + c.note), std::string::npos) << write.err;
    }
    const CommandRun read = Quillet("function=read filename=t.xlsx");
    EXPECT_NE(read.out.find("value name=Name position=0: " + c.value + "\n"), std::string::npos)
        << read.out;
  }
}

// A UTF-8 CSV table written into a workbook through the host, read back by openpyxl.
TEST_F(HostCli, TableFromCsvReachesTheWorkbook) {
  WriteFile(dir_ + "/t.csv",
            "\xEF\xBB\xBFName,Qty,Note\r\n"
            "\"Wid,get\",007,\"say \"\"hi\"\"\"\r\n"
            "\xE4\xB8\xAD\xE6\x96\x87,5,\"two\nlines\"\r\n"
            "\r\n"
            "last\n");
  const std::string book = dir_ + "/out.xlsx";
  const CommandRun run = Quillet("function=write engine=embedded autosave=1 " +
                                 ShellQuote("filename=" + book) + " --table t.csv");
  ASSERT_EQ(run.status, 0) << run.out;
  WriteFile(
      dir_ + "/dump.py",
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows(values_only=True):\n"
      "    print('|'.join('' if v is None else str(v).replace('\\n', '\\\\n') for v in row))\n");
  ASSERT_EQ(RunCommand(quillet::testing::Python() + " '" + dir_ + "/dump.py' '" + book + "' > '" +
                       dir_ + "/dump.txt'"),
            0);
  EXPECT_EQ(ReadFile(dir_ + "/dump.txt"),
            "Name|Qty|Note\n"
            "Wid,get|007|say \"hi\"\n"
            "\xE4\xB8\xAD\xE6\x96\x87|5|two\\nlines\n"
            "last||\n");

  // Read back as JSON, texts exact; in the readable lines a line break shows as \n.
  const CommandRun read =
      Quillet("--json function=read engine=embedded TL=A1 BR=C3 " + ShellQuote("filename=" + book));
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.out.find("{\"event\":\"value\",\"channel\":1,\"position\":1,"
                          "\"name\":\"Note\",\"value\":\"say \\\"hi\\\"\"}\n"),
            std::string::npos)
      << read.out;
  EXPECT_NE(read.out.find("\"value\":\"two\\nlines\"}"), std::string::npos);
  EXPECT_NE(read.out.find("\"value\":\"\xE4\xB8\xAD\xE6\x96\x87\"}"), std::string::npos);
  const CommandRun lines = Quillet("function=read TL=A1 BR=C3 " + ShellQuote("filename=" + book));
  EXPECT_NE(lines.out.find("value name=Note position=1: two\\nlines\n"), std::string::npos)
      << lines.out;
}

}  // namespace
