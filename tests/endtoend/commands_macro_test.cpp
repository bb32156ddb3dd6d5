#include <gtest/gtest.h>

#include "endtoend/commands_support.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;

TEST(MacroCommand, EngineRefusesRunWithLevelTwoAndSixteen) {
  const std::string book = MakeFixture(MakeTempDir("macro"), "sheets");
  const struct {
    std::string macro, sheet, file;
    Events events;
  } cases[] = {
      {"Module1.Total", "Plain", book,
       {MessageEvent(1, 1, "Open Success! Running Macro: " + book), MessageEvent(2, 16, "")}},
      {"", "", book,
       {MessageEvent(1, 1, "Open Success! Running Macro: " + book), MessageEvent(2, 16, "")}},
      // A missing sheet closes at level 2, a missing file at level 1.
      {"M", "Missing", book, {MessageEvent(2, 21, "[Quillet::SelectSheet]Failed! Sheet:Missing")}},
      {"M", "Plain", book + ".gone",
       {MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + book + ".gone")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("macro '" + c.macro + "' sheet '" + c.sheet + "'");
    TestHost host;
    ASSERT_TRUE(host.error().empty()) << host.error();
    host.Option("function", "execmacro");
    host.Option("filename", c.file);
    host.Option("sheet", c.sheet);
    host.Option("macro", c.macro);
    EXPECT_EQ(host.Execute(), c.events);
  }
}

TEST(MacroCommand, RunsWithoutNotifier) {
  const std::string book = MakeFixture(MakeTempDir("macro"), "sheets");
  TestHost host(false);
  ASSERT_TRUE(host.error().empty()) << host.error();
  host.Option("function", "execmacro");
  host.Option("filename", book);
  EXPECT_TRUE(host.Execute().empty());
}

}  // namespace
}  // namespace quillet::testing
