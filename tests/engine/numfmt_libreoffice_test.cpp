// Displayed texts checked against an independent renderer: openpyxl writes numbers with
// formats, LibreOffice exports what it shows, and the engine's Range.Text must agree.
// The formats are those on which LibreOffice and Excel display the same.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

// A script written to a temporary directory builds a workbook with one case per row in column A,
// and soffice converts it to CSV beside it. The CSV lines are then compared by position with what
// the object model shows for the same workbook. Each step needs the file left by the one before,
// so the commands are asserted and the test stops at the first that fails.
TEST(NumfmtAgainstLibreOffice, TextsMatchTheExportedCsv) {
  TempDir temp("objmodel-lo");
  const std::string& dir = temp.path;
  // The PY delimiter is needed because the script itself contains a closing parenthesis followed
  // by a quote, which would end a plain raw string.
  quillet::testing::WriteFile(dir + "/make.py", R"PY(
import sys, openpyxl
t = 45366 + 34212 / 86400.0  # 2024-03-15 09:30:12
cases = [
 (1234.5678, "0.00"), (-1234.5, "#,##0.00"), (0.125, "0%"), (0.125, "0.00%"),
 (1234567, "#,##0"), (5, "000"), (1234.5, "0.00E+00"), (0.000123, "0.00E+00"),
 (t, "yyyy-mm-dd"), (t, "m/d/yyyy"), (t, "h:mm:ss"), (t, "d-mmm-yy"), (t, "mmmm d, yyyy"),
 (t + 0.5, "h:mm AM/PM"), (-5, "0;(0)"), (0, '0;(0);"zero"'), (12, '"Qty "0'),
 (1.5, "[h]:mm:ss"), (2.675, "0.00"), (1234.5, '"$"#,##0.00_);\\("$"#,##0.00\\)'),
 (-1234.5, '"$"#,##0.00_);\\("$"#,##0.00\\)'), (1234567, "#,##0,"), (0.5, "#.00"),
 (t, "dddd"), (12345, "##0.0E+0"), (42, "General"), (0.1, "General"),
]
wb = openpyxl.Workbook(); ws = wb.active
for i, (v, f) in enumerate(cases, 1):
    c = ws.cell(row=i, column=1, value=v); c.number_format = f
wb.save(sys.argv[1])
)PY");
  std::string xlsx = dir + "/formats.xlsx";
  ASSERT_EQ(quillet::testing::RunCommand(quillet::testing::Python() + " " + dir + "/make.py " +
                                         xlsx),
            0);
  // A profile inside the temporary directory keeps this run apart from the user's settings and
  // from a LibreOffice that is already open.
  ASSERT_EQ(quillet::testing::RunCommand(
                "cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/profile --headless --convert-to "
                "'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true' "
                "formats.xlsx >/dev/null 2>&1"),
            0);
  std::istringstream csv(quillet::testing::ReadFile(dir + "/formats.csv"));
  std::vector<std::string> shown;
  for (std::string line; std::getline(csv, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // There is one column, so a whole line is one field and commas inside it, as in 1,234,567,
    // need no splitting.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
      line = line.substr(1, line.size() - 2);
    shown.push_back(line);
  }
  // This is the number of cases in the script and must change with them; a short export would
  // otherwise compare fewer rows unnoticed.
  ASSERT_EQ(shown.size(), 27u);

  Book book;
  std::u16string path(xlsx.begin(), xlsx.end());
  DispatchPtr workbook = Call(book.workbooks, dispid::kWorkbooksOpen, {Text(path)}).object();
  DispatchPtr sheet = GetObject(GetObject(workbook, dispid::kWorkbookWorksheets),
                                dispid::kCollectionItem, {Variant::I2(1)});
  // The script numbers rows from 1, so shown[0] belongs to A1.
  for (size_t i = 0; i < shown.size(); ++i) {
    std::string ref = "A" + std::to_string(i + 1);
    std::u16string text(
        Get(book.Range(sheet, std::u16string(ref.begin(), ref.end())), dispid::kRangeText).text());
    EXPECT_EQ(std::string(text.begin(), text.end()), shown[i]) << ref;
  }
}

}  // namespace
}  // namespace quillet::engine::testing
