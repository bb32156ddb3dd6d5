// What the command-line host knows of the module's functions and options: one table of
// every option (who reads it, what it means, its default) and one line per function
// with an example. The help texts, the checks before a job and the README are all made
// to agree with these tables.
#pragma once

#include <string>
#include <vector>

namespace quillet::host {

struct FunctionInfo {
  const char* name;     // as the module matches it (letter case ignored)
  const char* summary;  // one line for --help
  const char* example;  // a command line for `quillet help FUNCTION`
};

struct OptionInfo {
  const char* name;
  // The functions that read it, separated by ", "; "every function" for all of them.
  const char* readBy;
  const char* meaning;
  const char* defaultValue;  // "" when an unset option reads as empty text
};

// In the order the error message lists them.
const std::vector<FunctionInfo>& Functions();
const std::vector<OptionInfo>& Options();

// The function of that name (ASCII letter case ignored), or null.
const FunctionInfo* FindFunction(const std::string& name);
// The option of that name (ASCII letter case ignored), or null.
const OptionInfo* FindOption(const std::string& name);
// True when the option is read by the function.
bool OptionReadBy(const OptionInfo& option, const std::string& function);

// "write, read, GetValue, execmacro, project2csv, promotion2csv".
std::string FunctionNameList();

// The text of `quillet help FUNCTION`: the summary, each option the function reads with
// its meaning and default, and the example.
std::string FunctionHelp(const FunctionInfo& function);

}  // namespace quillet::host
