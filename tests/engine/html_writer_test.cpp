// Web pages of the active sheet: escaping, the declared code page, LibreOffice's reading.
#include <gtest/gtest.h>

#include "engine/files/workbook_file.h"
#include "engine/html/html_writer.h"
#include "save_test_helpers.h"

namespace quillet::formats_test {
namespace {

using engine::formats::CharsetName;
using engine::formats::SaveWorkbookFile;
using engine::formats::WriteHtml;

std::unique_ptr<Workbook> PageBook() {
  auto book = NewBook(u"Page");
  PutText(*book, 0, 1, 1, u"a & b <tag> \"q\"");
  PutText(*book, 0, 1, 3, u"\u4e2d\u6587");
  PutText(*book, 0, 2, 1, u"line1\nline2");
  PutNumber(*book, 0, 2, 2, 42);
  PutText(*book, 0, 2, 3, u"\u00a9\u2022\U0001F600");
  return book;
}

TEST(HtmlWriter, WritesEscapedTableInTheCodePage) {
  std::string page = WriteHtml(*PageBook());
  EXPECT_NE(page.find("<meta charset=\"gbk\">"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>a &amp; b &lt;tag&gt; &quot;q&quot;</td><td></td>"
                      "<td>\xD6\xD0\xCE\xC4</td></tr>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr><td>line1<br>line2</td><td align=\"right\">42</td>"
                      "<td>&copy;&#8226;&#128512;</td></tr>"),
            std::string::npos)
      << page;
}

TEST(HtmlWriter, NamesTheCodePageAsBrowsersKnowIt) {
  const std::pair<unsigned, const char*> cases[] = {
      {936, "gbk"}, {1252, "windows-1252"}, {950, "big5"}, {932, "shift_jis"}, {1251, "windows-1251"}};
  for (auto [codePage, name] : cases) EXPECT_EQ(CharsetName(codePage), name) << codePage;
}

TEST(HtmlWriter, LibreOfficeReadsThePage) {
  TempFolder temp("html-lo");
  const std::string& dir = temp.path();
  auto book = PageBook();
  SaveWorkbookFile(*book, dir + "/page.html", engine::formats::kFormatHtml);
  std::string xlsx = ConvertToXlsx(dir + "/page.html", "HTML (StarCalc)", dir);
  ASSERT_FALSE(xlsx.empty());
  EXPECT_EQ(DumpXlsx(xlsx, dir),
            "sheet\tSheet1\n"
            "A1\ts\ta & b <tag> \"q\"\n"
            "C1\ts\t\u4e2d\u6587\n"
            "A2\ts\tline1\\nline2\n"
            "B2\tn\t42\n"
            "C2\ts\t\u00a9\u2022\U0001F600\n");
}

}  // namespace
}  // namespace quillet::formats_test
