// Runs shell commands (the command-line host among them) in a folder and keeps what
// they print.
#pragma once

#include <string>

namespace quillet::testing {

struct CommandRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the command with bash in the folder.
CommandRun RunInFolder(const std::string& folder, const std::string& command);

// A fresh folder in which "build" leads to the build folder and "examples" to the
// bundled examples, so that commands read as in the README.
std::string MakeRepositoryLikeFolder(const std::string& tag);

// The text quoted for bash.
std::string ShellQuote(const std::string& text);

}  // namespace quillet::testing
