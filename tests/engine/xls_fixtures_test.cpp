// .xls workbooks of other producers (Excel itself, Excel 95, Spreadsheet::WriteExcel,
// R's gdata, DBD::Excel, xlrd's samples): each one read here and by xlrd, sheet by sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "automation/automation_error.h"
#include "engine/files/workbook_file.h"
#include "xls_test_support.h"

namespace quillet::formats_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every .xls of the fixture folder (fetched once per build folder).
std::vector<std::string> FixtureFiles() {
  std::string dir = testing::BuildDir() + "/xls-fixtures";
  std::string command = "bash '" + testing::SourceDir() +
                        "/tests/fixtures/fetch_xls_fixtures.sh' '" + dir + "'";
  if (testing::RunCommand(command) != 0) return {};
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path = entry.path().string();
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (entry.is_regular_file() && lower.size() > 4 && lower.substr(lower.size() - 4) == ".xls")
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.rfind('.'));
}

// The differences that remain, each with its cause: lines of one tool's view (those
// starting with prefix) that the engine does not share, in one file.
struct KnownDifference {
  const char* file;
  const char* tool;    // "xlrd" or "LibreOffice"
  const char* prefix;  // "B8\t", "sheet\tChart1", ... or kOddText
  const char* cause;
};
// Stands for the cells whose text holds a control character, an escape of one, a lone
// surrogate (U+FFFD in the dumps), the non-character U+FFFE or '?' alone.
const char* const kOddText = "(odd text)";

bool IsOddText(const std::string& line) {
  size_t tab = line.rfind('\t');
  std::string value = tab == std::string::npos ? line : line.substr(tab + 1);
  if (value == "?" || value.find("\xEF\xBF\xBD") != std::string::npos ||
      value.find("\xEF\xBF\xBE") != std::string::npos ||
      value.find("_x") != std::string::npos || value.find('\\') != std::string::npos)
    return true;
  for (unsigned char c : value)
    if (c < 0x20) return true;
  return false;
}
const KnownDifference kKnown[] = {
    // LibreOffice calculates the formulas of files that Excel did not write again;
    // xlrd and the engine show the results the file holds (Spreadsheet::WriteExcel
    // stores 0 for every formula).
    {"a_simple", "LibreOffice", "A8\t", "recalculated"},
    {"a_simple", "LibreOffice", "A9\t", "recalculated"},
    {"demo", "LibreOffice", "B8\t", "recalculated"},
    {"defined_name", "LibreOffice", "A4\t", "recalculated"},
    {"formula_result", "LibreOffice", "A", "recalculated"},
    {"outline", "LibreOffice", "B", "recalculated"},
    {"outline", "LibreOffice", "C", "recalculated"},
    {"outline", "LibreOffice", "D", "recalculated"},
    {"outline", "LibreOffice", "E", "recalculated"},
    {"protection", "LibreOffice", "B", "recalculated"},
    {"namesdemo", "LibreOffice", "", "recalculated"},
    {"ExampleExcelFile", "LibreOffice", "E2\t", "recalculated"},
    {"ExampleExcelFile_1900", "LibreOffice", "E2\t", "recalculated"},
    {"ExampleExcelFile_1904", "LibreOffice", "E2\t", "recalculated"},
    {"outline", "LibreOffice", "H", "recalculated"},
    // Every UTF-16 unit in turn: LibreOffice shows a lone surrogate as '?', a control
    // character as _xHHHH_ and a carriage return as a line feed; the engine keeps them.
    {"unicode_list", "LibreOffice", kOddText, "lone surrogates and control characters"},
    // No CODEPAGE record: the texts are read in the system's code page (936 unless set
    // otherwise), LibreOffice reads them in 1252; their bytes make no sense in either.
    {"newxl", "LibreOffice", "", "no code page"},
    // LibreOffice turns chart sheets into worksheets holding the chart; they are no
    // worksheets here (nor for xlrd).
    {"chart_area", "LibreOffice", "sheet\t", "chart sheets"},
    {"chart_bar", "LibreOffice", "sheet\t", "chart sheets"},
    {"chart_pie", "LibreOffice", "sheet\t", "chart sheets"},
    {"Chart1", "LibreOffice", "sheet\tChart1", "chart sheets"},
    {"Chart2", "LibreOffice", "sheet\tChart1", "chart sheets"},
    {"Chart3", "LibreOffice", "sheet\tChart1", "chart sheets"},
};

bool Known(const std::string& file, const std::string& tool, const std::string& line) {
  for (const KnownDifference& k : kKnown)
    if (file == k.file && tool == k.tool &&
        (k.prefix == kOddText ? IsOddText(line) : line.rfind(k.prefix, 0) == 0))
      return true;
  return false;
}

// The lines of one view that the other lacks, as a report ("" when they agree up to the
// known differences).
std::string Compare(const std::string& file, const std::string& tool, const std::string& ours,
                    const std::string& theirs) {
  std::vector<std::string> a = Lines(ours), b = Lines(theirs);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<std::string> onlyOurs, onlyTheirs;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyTheirs));
  auto known = [&](const std::string& line) { return Known(file, tool, line); };
  onlyTheirs.erase(std::remove_if(onlyTheirs.begin(), onlyTheirs.end(), known), onlyTheirs.end());
  onlyOurs.erase(std::remove_if(onlyOurs.begin(), onlyOurs.end(), known), onlyOurs.end());
  std::string report;
  for (size_t i = 0; i < onlyOurs.size() && i < 6; ++i) report += "  ours:  " + onlyOurs[i] + "\n";
  for (size_t i = 0; i < onlyTheirs.size() && i < 6; ++i)
    report += "  " + tool + ":  " + onlyTheirs[i] + "\n";
  if (!report.empty())
    report = file + " against " + tool + " (" + std::to_string(onlyOurs.size()) + " / " +
             std::to_string(onlyTheirs.size()) + " lines differ)\n" + report;
  return report;
}

TEST(XlsFixtures, EveryWorkbookOpensWithTheValuesXlrdAndLibreOfficeRead) {
  TempFolder temp("xls-fixtures");
  const std::string& dir = temp.path();
  std::vector<std::string> files = FixtureFiles();
  ASSERT_GE(files.size(), 40u) << "the fixtures could not be fetched (apt-get download)";
  // LibreOffice converts them all in one run; the .xlsx files are read by openpyxl.
  std::string command = "soffice -env:UserInstallation=file://" + dir +
                        "/lo-profile --headless --norestore --convert-to xlsx --outdir '" +
                        dir + "/lo'";
  std::set<std::string> names;
  for (const std::string& file : files) {
    command += " '" + file + "'";
    EXPECT_TRUE(names.insert(BaseName(file)).second) << "two fixtures named " << file;
  }
  ASSERT_EQ(testing::RunCommand(command + " >/dev/null 2>&1"), 0);
  int opened = 0;
  for (const std::string& file : files) {
    std::string name = BaseName(file);
    std::string ours;
    try {
      ours = DumpWorkbook(*engine::formats::OpenWorkbookFile(file));
      ++opened;
    } catch (const automation::AutomationError& e) {
      ours = std::string("error\t") + e.what() + "\n";
    }
    std::string xlrd = DumpXlsWithXlrd(file, dir);
    if (xlrd.rfind("error\t", 0) != 0) {
      std::string report = Compare(name, "xlrd", ours, xlrd);
      EXPECT_TRUE(report.empty()) << report;
    }
    std::string xlsx = dir + "/lo/" + name + ".xlsx";
    std::string libreOffice = DumpXlsxLikeXls(xlsx, dir);
    std::string report = Compare(name, "LibreOffice", ours, libreOffice);
    EXPECT_TRUE(report.empty()) << report;
  }
  EXPECT_EQ(opened, static_cast<int>(files.size()));
}

}  // namespace
}  // namespace quillet::formats_test
