#include <gtest/gtest.h>

#include "endtoend/commands_support.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;

class ReadCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.error().empty()) << host.error();
    folder = MakeTempDir("read");
    book = MakeFixture(folder, "sheets");
  }
  Events Read(const std::string& sheet, const std::string& tl = "", const std::string& br = "") {
    host.Option("function", "read");
    host.Option("filename", book);
    host.Option("sheet", sheet);
    host.Option("TL", tl);
    host.Option("BR", br);
    return host.Execute();
  }
  HostEvent Progress() const {
    return MessageEvent(1, 1, "[Quillet::Open]Success! Reading data From: " + book);
  }
  TestHost host;
  std::string folder, book;
};

TEST_F(ReadCommand, DeliversEveryCellThenSuccess) {
  EXPECT_EQ(Read("plain"),
            (Events{Progress(), ValueEvent("Name", "apple", 0), ValueEvent("Qty", "3", 1),
                    ValueEvent("Name", "pear", 2), ValueEvent("Qty", "5", 1),
                    MessageEvent(1, 0, "[Quillet::Read]Success!")}));
}

TEST_F(ReadCommand, EmbeddedEngineOnRequest) {
  host.Option("engine", "EMBEDDED");
  EXPECT_EQ(Read("Plain", "", "B2"),
            (Events{Progress(), ValueEvent("Name", "apple", 0), ValueEvent("Qty", "3", 1),
                    MessageEvent(1, 0, "[Quillet::Read]Success!")}));
}

TEST_F(ReadCommand, UsedRangeStartingAtB3AndCornersCountedFromA1) {
  const struct {
    const char* label;
    std::string tl, br;
    Events values;
  } cases[] = {
      // The used range B3:D5 is the block; its first row names the columns.
      {"whole used range", "", "",
       {ValueEvent("h1", "a", 0), ValueEvent("h2", "b", 1), ValueEvent("h3", "c", 1),
        ValueEvent("h1", "d", 2), ValueEvent("h2", "e", 1), ValueEvent("h3", "f", 1)}},
      // TL B2 selects array row 2, column 2: header b, then e.
      {"TL B2", "B2", "", {ValueEvent("b", "e", 0), ValueEvent("c", "f", 1)}},
      // BR B2 keeps array rows 1-2 and columns 1-2.
      {"BR B2", "", "B2", {ValueEvent("h1", "a", 0), ValueEvent("h2", "b", 1)}},
      // A corner beyond the array reads empty cells.
      {"BR D4", "", "D4",
       {ValueEvent("h1", "a", 0), ValueEvent("h2", "b", 1), ValueEvent("h3", "c", 1),
        ValueEvent("D", "", 1), ValueEvent("h1", "d", 2), ValueEvent("h2", "e", 1),
        ValueEvent("h3", "f", 1), ValueEvent("D", "", 1), ValueEvent("h1", "", 2),
        ValueEvent("h2", "", 1), ValueEvent("h3", "", 1), ValueEvent("D", "", 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Events expected{Progress()};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    expected.push_back(MessageEvent(1, 0, "[Quillet::Read]Success!"));
    EXPECT_EQ(Read("Offset", c.tl, c.br), expected);
  }
}

TEST_F(ReadCommand, FailuresReportTheirCodeAndSendNoValues) {
  EXPECT_EQ(Read("Missing"),
            (Events{MessageEvent(1, 21, "[Quillet::SelectSheet]Failed! Sheet:Missing")}));
  EXPECT_EQ(Read("Errors"),
            (Events{Progress(), MessageEvent(1, 16, "[Quillet::Read]Failed! Cell C5 holds #N/A")}));
  // The error is outside the block: the read succeeds.
  const Events limited = Read("Errors", "", "B2");
  ASSERT_FALSE(limited.empty());
  EXPECT_EQ(limited.back(), MessageEvent(1, 0, "[Quillet::Read]Success!"));
  book = folder + "/none.xlsx";
  EXPECT_EQ(Read("Plain"), (Events{MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + book)}));
}

TEST_F(ReadCommand, OneCellOrEmptySheetGivesHeaderOnlyAndSuccess) {
  for (const char* sheet : {"Second", "Empty"}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(Read(sheet), (Events{Progress(), MessageEvent(1, 0, "[Quillet::Read]Success!")}));
  }
}

}  // namespace
}  // namespace quillet::testing
