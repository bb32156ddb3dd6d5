#include <gtest/gtest.h>

#include "endtoend/commands_support.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;

// The lookup fixture, sheet Map: A Name / B Code / C Region / D Amount (0.00), rows
// "Acme Ltd" C-100 east 2.5, "Acme" C-200 west 7, "Bolt" C-300 north 1234.5; sheet
// Other: Zeta Z-1, Omega O-2.
class GetValueCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.error().empty()) << host.error();
    book = MakeFixture(MakeTempDir("getvalue"), "lookup");
  }
  Events Lookup(const std::string& key, const std::string& valueColumns,
                const std::string& sheet = "Map", const std::string& keyColumn = "A") {
    host.Option("function", "GetValue");
    host.Option("filename", book);
    host.Option("sheet", sheet);
    host.Option("mapkey", key);
    host.Option("mapkeycol", keyColumn);
    host.Option("mapvalcol", valueColumns);
    return host.Execute();
  }
  TestHost host;
  std::string book;
};

TEST_F(GetValueCommand, OneColumnGivesTheDisplayedTextNamedByTheKey) {
  const struct {
    std::string key, column, sheet, keyColumn, value;
  } cases[] = {
      // "Acme" is contained in "Acme Ltd", which comes first.
      {"Acme", "B", "Map", "A", "C-100"},
      {"acme", "D", "Map", "A", "2.50"},
      {"bolt", "D", "Map", "", "1234.50"},
      {"North", "B", "Map", "", "C-300"},
      // No sheet named: every sheet is searched.
      {"Omega", "B", "", "A", "O-2"},
      {"Bolt", "", "Map", "A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " in " + c.column);
    EXPECT_EQ(Lookup(c.key, c.column, c.sheet, c.keyColumn),
              (Events{ValueEvent(c.key, c.value, 0),
                      MessageEvent(1, 0, "[Quillet::GetValue]Success!")}));
  }
}

TEST_F(GetValueCommand, SeveralColumnsGiveOneRowNamedByColumn) {
  EXPECT_EQ(Lookup("Bolt", "B,C,D"),
            (Events{ValueEvent("B", "C-300", 0), ValueEvent("C", "north", 1),
                    ValueEvent("D", "1234.50", 1),
                    MessageEvent(1, 0, "[Quillet::GetValues]Success!")}));
  EXPECT_EQ(Lookup("Bolt", "B,B"),
            (Events{ValueEvent("B", "C-300", 0), MessageEvent(1, 0, "[Quillet::GetValues]Success!")}));
  // An empty piece, or a column Excel cannot address, reads no cell and still
  // succeeds with an empty value.
  EXPECT_EQ(Lookup("Bolt", "C,"),
            (Events{ValueEvent("C", "north", 0), ValueEvent("", "", 1),
                    MessageEvent(1, 0, "[Quillet::GetValues]Success!")}));
  EXPECT_EQ(Lookup("Bolt", "C,!?"),
            (Events{ValueEvent("C", "north", 0), ValueEvent("!?", "", 1),
                    MessageEvent(1, 0, "[Quillet::GetValues]Success!")}));
}

TEST_F(GetValueCommand, FailuresCarryTheLookupCode) {
  EXPECT_EQ(Lookup("Nobody", "B"), (Events{MessageEvent(1, 16, "[Quillet::GetValue]Failed!")}));
  EXPECT_EQ(Lookup("Nobody", "B,C"), (Events{MessageEvent(1, 16, "[Quillet::GetValues]Failed!")}));
  EXPECT_EQ(Lookup("Acme", "B", "Missing"), (Events{MessageEvent(1, 21, "[Quillet::GetValue]Failed!")}));
  EXPECT_EQ(Lookup("Zeta", "B", "Map"), (Events{MessageEvent(1, 16, "[Quillet::GetValue]Failed!")}));
  book += ".gone";
  EXPECT_EQ(Lookup("Acme", "B,C"), (Events{MessageEvent(1, 19, "[Quillet::GetValues]Failed!")}));
}

}  // namespace
}  // namespace quillet::testing
