// What the module reads, looks up and saves as CSV from random workbooks, through its
// exports as a host calls them, against what openpyxl reads and LibreOffice shows of
// the same files (books saved by LibreOffice, whose formulas have cached values, and
// books as openpyxl writes them). QUILLET_DIFF_BOOKS and QUILLET_DIFF_SEED run more.
#include <gtest/gtest.h>

#include <sstream>

#include "differential/differential_support.h"
#include "endtoend/host_driver.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

class Differential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::string(MakeTempDir("differential"));
    books_ = new std::vector<ExpectedBook>(MakeBooks(*folder_, BookSeed(), BookCount()));
  }
  static void TearDownTestSuite() {
    delete books_;
    books_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(host.error().empty()) << host.error();
    ASSERT_EQ(books_->size(), 2 * static_cast<size_t>(BookCount())) << "the generator failed";
  }

  static std::string* folder_;
  static std::vector<ExpectedBook>* books_;
  TestHost host;
};

std::string* Differential::folder_ = nullptr;
std::vector<ExpectedBook>* Differential::books_ = nullptr;

// The read command's values as "header<TAB>text<TAB>position" lines; its closing message.
std::vector<std::string> ValueLines(const std::vector<HostEvent>& events, HostEvent& closing) {
  std::vector<std::string> lines;
  for (const auto& event : events) {
    if (event.kind == HostEvent::Kind::Value)
      lines.push_back(Escape(event.name) + "\t" + Escape(event.text) + "\t" +
                      std::to_string(event.positionOrCode));
    else
      closing = event;
  }
  return lines;
}

TEST_F(Differential, ReadDeliversWhatOpenpyxlReads) {
  size_t cells = 0;
  for (const auto& book : *books_) {
    for (const auto& sheet : book.sheets) {
      SCOPED_TRACE(book.path + " sheet " + sheet.name);
      host.Option("function", "read");
      host.Option("filename", book.path);
      host.Option("sheet", sheet.name);
      HostEvent closing;
      const auto got = ValueLines(host.Execute(), closing);
      EXPECT_EQ(closing, MessageEvent(1, 0, "[Quillet::Read]Success!"));
      EXPECT_EQ(got.size(), sheet.values.size());
      for (size_t i = 0; i < std::min(got.size(), sheet.values.size()); ++i) {
        if (got[i] != sheet.values[i]) {
          ADD_FAILURE() << "value " << i << ": got " << got[i] << "\nexpected "
                        << sheet.values[i];
          break;  // the first difference of a sheet is enough
        }
      }
      cells += sheet.values.size();
    }
  }
  EXPECT_GT(cells, 0u);
  std::cout << "[ differential ] " << books_->size() << " workbooks, " << cells
            << " cells read\n";
}

TEST_F(Differential, GetValueFindsTheRowOfExcelsFindOrder) {
  size_t lookups = 0, found = 0;
  for (const auto& book : *books_) {
    for (const auto& sheet : book.sheets) {
      for (const auto& lookup : sheet.lookups) {
        SCOPED_TRACE(book.path + " sheet " + sheet.name + " key " + lookup.key + " in " +
                     lookup.keyColumn);
        host.Option("function", "GetValue");
        host.Option("filename", book.path);
        host.Option("sheet", sheet.name);
        host.Option("mapkey", lookup.key);
        host.Option("mapkeycol", lookup.keyColumn);
        // The key cell itself shows which row was found; the value column reads it too.
        host.Option("mapvalcol", lookup.keyColumn + "," + lookup.valueColumn);
        const auto events = host.Execute();
        ++lookups;
        if (lookup.row == 0) {
          EXPECT_EQ(events, (std::vector<HostEvent>{
                                MessageEvent(1, 16, "[Quillet::GetValues]Failed!")}));
          continue;
        }
        ++found;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), MessageEvent(1, 0, "[Quillet::GetValues]Success!"));
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], ValueEvent(lookup.keyColumn, lookup.keyText, 0));
        if (lookup.valueColumn != lookup.keyColumn && lookup.valueText != "?") {
          ASSERT_EQ(events.size(), 3u);
          EXPECT_EQ(events[1], ValueEvent(lookup.valueColumn, lookup.valueText, 1));
        }
      }
    }
  }
  EXPECT_GT(lookups, 0u);
  std::cout << "[ differential ] " << lookups << " lookups, " << found << " keys found\n";
}

// The module's CSV of each book (a copy named .csv, opened and saved by a write job that
// writes no cell; CSV holds the active sheet) against LibreOffice's CSV of that sheet,
// texts as shown.
TEST_F(Differential, SavedCsvShowsWhatLibreOfficeShows) {
  host.Option("function", "write");
  host.Option("OptionMode", "0");  // the sheet as it is: not cleared
  host.Option("explicit", "1");
  host.Option("autosave", "1");
  for (size_t i = 0; i < books_->size(); ++i) {
    const auto& book = (*books_)[i];
    const std::string target = *folder_ + "/csv_" + std::to_string(i) + ".csv";
    WriteFile(target, ReadFile(book.path));
    host.Option("filename", target);
    host.Option("sheet", book.sheets.at(0).name);
    EXPECT_EQ(host.Execute(), (std::vector<HostEvent>{
                                  MessageEvent(1, 0, "[Quillet::Save]Success: " + target)}));
  }
  const std::string report = *folder_ + "/compare-csv.txt";
  ASSERT_EQ(RunCommand(Python() + " '" + SourceDir() +
                       "/tests/fixtures/differential_workbooks.py' compare-csv '" + *folder_ +
                       "' " + std::to_string(books_->size()) + " > '" + report + "'"),
            0);
  std::istringstream lines(ReadFile(report));
  std::string line;
  size_t kinds = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("fault\t", 0) == 0) ADD_FAILURE() << line;
    if (line.rfind("kind\t", 0) == 0) ++kinds;
    std::cout << "[ csv ] " << line << "\n";
  }
  EXPECT_GT(kinds, 0u);
}

}  // namespace
}  // namespace quillet::testing
