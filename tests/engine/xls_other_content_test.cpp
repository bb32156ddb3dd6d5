// What else a file named .xls may hold: a web page, tab-separated text, a bare workbook
// stream, another compound document, an Excel 4.0 file.
#include <gtest/gtest.h>

#include "automation/automation_error.h"
#include "engine/files/workbook_file.h"
#include "engine/xls/cfb_reader.h"
#include "engine/xls/cfb_writer.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

using engine::formats::OpenWorkbookFile;

std::string Convert(const std::string& source, const std::string& format, const std::string& dir) {
  std::string command = "soffice -env:UserInstallation=file://" + dir +
                        "/lo-profile --headless --norestore --convert-to " + format +
                        " --outdir '" + dir + "/out' '" + source + "' >/dev/null 2>&1";
  if (testing::RunCommand(command) != 0) return std::string();
  std::string name = source.substr(source.find_last_of('/') + 1);
  return testing::ReadFile(dir + "/out/" + name.substr(0, name.rfind('.')) + "." + format);
}

std::string OpenFailure(const std::string& path) {
  try {
    OpenWorkbookFile(path);
  } catch (const automation::AutomationError& e) {
    return e.what();
  }
  return "(opened)";
}

TEST(XlsOtherContent, LibreOfficeWebPageUnderAnXlsNameGivesItsFirstTablesTexts) {
  TempFolder temp("xls-html");
  const std::string& dir = temp.path();
  std::string source = dir + "/fixture.xlsx";
  ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + FixtureScript() +
                                "' make-xls-source '" + source + "'"),
            0);
  std::string page = Convert(source, "html", dir);
  ASSERT_FALSE(page.empty());
  testing::WriteFile(dir + "/export.xls", page);
  auto book = OpenWorkbookFile(dir + "/export.xls");
  ASSERT_EQ(book->sheets().size(), 1u);
  EXPECT_EQ(book->sheets()[0]->name(), u"export");
  std::string dump = DumpWorkbook(*book);
  for (const char* line : {"A1\ts\tName\n", "A2\ts\t\u4e2d\u6587\n", "B2\ts\t42\n",
                           "C2\ts\t2024-03-15\n", "C3\ts\t2024-03-15 09:30:00\n",
                           "A5\ts\tafter a gap\n", "D5\ts\t-7.25\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  EXPECT_EQ(dump.find("A4\t"), std::string::npos) << dump;  // an empty cell (<br> only)
  EXPECT_EQ(dump.find("sheet\tSecond"), std::string::npos);  // the second table is left out
}

TEST(XlsOtherContent, TableCellsSpansAndCharacters) {
  TempFolder temp("xls-html-cases");
  const std::string& dir = temp.path();
  const std::string page =
      "\xEF\xBB\xBF<!DOCTYPE html><html><head><style>td{color:red}</style>"
      "<script>var t = '<table><tr><td>no</td></tr></table>';</script></head><body>"
      "<p>before</p><!-- <table><tr><td>comment</td></tr></table> -->"
      "<TABLE border=1><TR><TH colspan=\"2\">Head &amp; more</TH><TD rowspan=2>tall</TD>"
      "<td>x&#x4E2D;&#25991;&nbsp;y</td></tr>"
      "<tr><td>  two   words </td><td>line<br>break</td><td>next</td></tr>"
      "<tr><td><table><tr><td>inner</td><td>cells</td></tr></table></td><td>&bogus; &lt;b&gt;</td></tr>"
      "</table><table><tr><td>second table</td></tr></table></body></html>";
  testing::WriteFile(dir + "/page.xls", page);
  std::string dump = DumpWorkbook(*OpenWorkbookFile(dir + "/page.xls"));
  EXPECT_EQ(dump,
            "sheet\tpage\n"
            "A1\ts\tHead & more\n"
            "C1\ts\ttall\n"
            "D1\ts\tx\u4e2d\u6587 y\n"
            "A2\ts\ttwo words\n"
            "B2\ts\tline\\nbreak\n"
            "D2\ts\tnext\n"
            "A3\ts\tinner cells\n"
            "B3\ts\t&bogus; <b>\n");
}

TEST(XlsOtherContent, TabSeparatedTextIsSplitAtTabsOnly) {
  TempFolder temp("xls-tsv");
  const std::string& dir = temp.path();
  testing::WriteFile(dir + "/report.xls", "Name\tAmount\r\n\"a, b\"\t1,5\r\nkiwi\t42\r\n");
  EXPECT_EQ(DumpWorkbook(*OpenWorkbookFile(dir + "/report.xls")),
            "sheet\treport\n"
            "A1\ts\tName\nB1\ts\tAmount\n"
            "A2\ts\ta, b\nB2\ts\t1,5\n"
            "A3\ts\tkiwi\nB3\tn\t42\n");
}

TEST(XlsOtherContent, BareWorkbookStreamOpensLikeTheFile) {
  TempFolder temp("xls-bare");
  const std::string& dir = temp.path();
  std::string source = dir + "/fixture.xlsx";
  ASSERT_EQ(testing::RunCommand(testing::Python() + " '" + FixtureScript() +
                                "' make-xls-source '" + source + "'"),
            0);
  std::string xls = Convert(source, "xls", dir);
  std::string stream;
  ASSERT_EQ(engine::formats::ReadCompoundStream(xls, u"Workbook", stream),
            engine::formats::CompoundStream::Found);
  testing::WriteFile(dir + "/whole.xls", xls);
  testing::WriteFile(dir + "/bare.xls", stream);
  EXPECT_EQ(DumpWorkbook(*OpenWorkbookFile(dir + "/bare.xls")),
            DumpWorkbook(*OpenWorkbookFile(dir + "/whole.xls")));
}

TEST(XlsOtherContent, OtherFilesFailWithTheirCause) {
  TempFolder temp("xls-other");
  const std::string& dir = temp.path();
  // A compound file whose one stream is a Word document's.
  testing::WriteFile(dir + "/document.xls",
                     engine::formats::WriteCompoundFile(u"WordDocument", std::string(600, 'w')));
  EXPECT_NE(OpenFailure(dir + "/document.xls").find("not an Excel workbook"), std::string::npos)
      << OpenFailure(dir + "/document.xls");
  // Excel 2.1: BOF (version 2, worksheet), one NUMBER-less EOF.
  testing::WriteFile(dir + "/old.xls", std::string("\x09\x00\x04\x00\x02\x00\x10\x00\x0A\x00\x00\x00", 12));
  EXPECT_NE(OpenFailure(dir + "/old.xls").find("Excel 4.0 or older"), std::string::npos)
      << OpenFailure(dir + "/old.xls");
  // Binary bytes that are none of these.
  testing::WriteFile(dir + "/noise.xls", std::string("\x01\x02\x00\x03\xFF\x00", 6));
  EXPECT_NE(OpenFailure(dir + "/noise.xls").find("not an Excel workbook"), std::string::npos);
}

}  // namespace
}  // namespace quillet::formats_test
