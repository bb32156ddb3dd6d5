/*
 * Turns folder paths and commands into single-quoted shell words, runs them through RunCommand and
 * reads both output streams back from files.
 */
#include "host/run_host.h"

#include "support/test_support.h"

namespace quillet::testing {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // The quote closes, an escaped one follows and quoting reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

CommandRun RunInFolder(const std::string& folder, const std::string& command) {
  CommandRun run;
  const std::string out = folder + "/.stdout", err = folder + "/.stderr";
  // Redirections open after the cd, so folder must be absolute.
  run.status = RunCommand("cd " + ShellQuote(folder) + " && bash -c " + ShellQuote(command) + " >" +
                          ShellQuote(out) + " 2>" + ShellQuote(err));
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

std::string MakeRepositoryLikeFolder(const std::string& tag) {
  const std::string folder = MakeTempDir(tag);
  RunCommand("ln -s " + ShellQuote(BuildDir()) + " " + ShellQuote(folder + "/build") +
             " && ln -s " + ShellQuote(SourceDir() + "/examples") + " " +
             ShellQuote(folder + "/examples"));
  return folder;
}

}  // namespace quillet::testing
