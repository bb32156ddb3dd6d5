#include "table/option_map.h"

#include <gtest/gtest.h>

namespace quillet::table {
namespace {

TEST(OptionMap, MissingKeyReadsEmpty) {
  OptionMap options;
  EXPECT_EQ(options.Get("filename"), "");
  EXPECT_EQ(options.FindKey("filename", 0, false), -1);
}

TEST(OptionMap, SetValueReplacesInTheCaseOfTheLastCall) {
  OptionMap options;
  options.SetValue("sheet", "Data", false);
  options.SetValue("SHEET", "Plan", false);
  EXPECT_EQ(options.cells(), std::vector<std::string>{"SHEET=Plan"});
  EXPECT_EQ(options.ValueOf("sheet", 0, false), "Plan");
}

TEST(OptionMap, CaseSensitiveLookup) {
  OptionMap options;
  options.SetValue("sheet", "Data", false);
  EXPECT_EQ(options.FindKey("Sheet", 0, true), -1);
  EXPECT_EQ(options.ValueOf("Sheet", 0, true), "");
  EXPECT_EQ(options.ValueOf("sheet", 0, true), "Data");
  // A case-sensitive write of another spelling adds an entry.
  options.SetValue("Sheet", "Other", true);
  EXPECT_EQ(options.CellCount(), 2);
  EXPECT_EQ(options.ValueOf("Sheet", 0, true), "Other");
}

TEST(OptionMap, ValuesKeepEverySign) {
  struct Case {
    const char* key;
    const char* value;
    const char* entry;
  };
  const Case cases[] = {
      {"macro", "a=b", "macro=a=b"},
      {"empty", "", "empty="},
      {"path", "D:\\x y\\z.xlsx", "path=D:\\x y\\z.xlsx"},
  };
  for (const Case& c : cases) {
    OptionMap options;
    options.SetValue(c.key, c.value, false);
    EXPECT_EQ(options.Cell(0), c.entry);
    EXPECT_EQ(options.Get(c.key), c.value);
    EXPECT_EQ(options.KeyOf(0), c.key);
  }
}

TEST(OptionMap, KeyOfAndStartRow) {
  OptionMap options;
  options.Append("noequals");
  options.Append("k=1");
  options.Append("K=2");
  EXPECT_EQ(options.KeyOf(0), "noequals");
  EXPECT_EQ(options.ValueOf("noequals", 0, false), "");
  EXPECT_EQ(options.FindKey("k", 0, false), 1);
  EXPECT_EQ(options.FindKey("k", 2, false), 2);
  EXPECT_EQ(options.FindKey("k", 3, false), -1);
  EXPECT_EQ(options.FindKey("k", 99, false), -1);
}

TEST(OptionMap, KeyWithEqualsSignIsNeverFoundAgain) {
  OptionMap options;
  options.SetValue("a=b", "1", false);
  options.SetValue("a=b", "2", false);
  EXPECT_EQ(options.CellCount(), 2);
  EXPECT_EQ(options.Get("a"), "b=1");  // the first entry's key is "a"
}

}  // namespace
}  // namespace quillet::table
