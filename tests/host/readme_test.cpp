// The README agrees with the host: every command of its command-line section runs as
// written, with the exit status and the output it shows, and its table of options is
// the host's.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/function_catalog.h"
#include "host/run_host.h"
#include "support/test_support.h"

namespace {

using quillet::testing::CommandRun;
using quillet::testing::ReadFile;
using quillet::testing::RunCommand;
using quillet::testing::ShellQuote;
using quillet::testing::SourceDir;

std::string Readme() { return ReadFile(SourceDir() + "/README.md"); }

// The text from the heading to the next heading of the same level.
std::string Section(const std::string& text, const std::string& heading) {
  const size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return std::string();
  const size_t end = text.find("\n## ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

struct ReadmeCommand {
  std::string command;                // continuation lines joined
  std::vector<std::string> expected;  // the lines shown after it, in order
  int status = 0;                     // the code of the last message shown, else 0
};

// The commands of the ```sh blocks, each with the output lines shown below it as
// comments ("# message ...", "# value ...", "# {...}").
std::vector<ReadmeCommand> ShellCommands(const std::string& section) {
  std::vector<ReadmeCommand> commands;
  std::istringstream lines(section);
  std::string line;
  bool inBlock = false;
  std::string pending;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```sh";
      continue;
    }
    if (!inBlock) continue;
    if (line.rfind("# ", 0) == 0) {
      const std::string shown = line.substr(2);
      if (commands.empty()) continue;
      if (shown.rfind("message ", 0) == 0 || shown.rfind("value ", 0) == 0 ||
          shown.rfind("{", 0) == 0) {
        commands.back().expected.push_back(TrimRight(shown));
      }
      const size_t code = shown.find(" code=");
      if (shown.rfind("message level=", 0) == 0 && code != std::string::npos) {
        commands.back().status = std::stoi(shown.substr(code + 6));
      }
      continue;
    }
    if (TrimRight(line).empty()) continue;
    pending += line;
    if (!pending.empty() && pending.back() == '\\') {
      pending.pop_back();
      continue;
    }
    commands.push_back({pending, {}, 0});
    pending.clear();
  }
  return commands;
}

TEST(Readme, CommandLineSectionRunsAsWritten) {
  const std::vector<ReadmeCommand> commands =
      ShellCommands(Section(Readme(), "## The command-line host"));
  ASSERT_GE(commands.size(), 10u);
  const std::string folder = quillet::testing::MakeRepositoryLikeFolder("readme");
  for (const ReadmeCommand& c : commands) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.command.find("..."), std::string::npos) << "not a command as written";
    const CommandRun run = quillet::testing::RunInFolder(folder, c.command);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // The lines shown appear in this order among the lines printed.
    std::istringstream printed(run.out);
    std::string line;
    size_t next = 0;
    while (next < c.expected.size() && std::getline(printed, line)) {
      if (TrimRight(line) == c.expected[next]) ++next;
    }
    EXPECT_EQ(next, c.expected.size())
        << "not printed: " << (next < c.expected.size() ? c.expected[next] : "") << "\n"
        << run.out;
  }
  RunCommand("rm -rf " + ShellQuote(folder));
}

// The README's table of options is the host's table, row by row.
TEST(Readme, OptionTableIsTheHosts) {
  const std::string section = Section(Readme(), "## Parameters");
  std::istringstream lines(section);
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| \"", 0) == 0) rows.push_back(TrimRight(line));
  }
  std::vector<std::string> expected;
  for (const auto& option : quillet::host::Options()) {
    const std::string fallback = *option.defaultValue ? option.defaultValue : "empty";
    expected.push_back(std::string("| \"") + option.name + "\" | " + option.readBy + " | " +
                       option.meaning + " | " + fallback + " |");
  }
  EXPECT_EQ(rows, expected);
}

}  // namespace
