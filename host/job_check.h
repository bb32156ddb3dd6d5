// Checks of a job before the module runs it: which function the parameters name (found
// as the module finds it: the option first, then the table's first row, letter case
// ignored) and which options no function would read.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillet::host {

using NamedValues = std::vector<std::pair<std::string, std::string>>;
using CsvRecords = std::vector<std::vector<std::string>>;  // header row first

// The value of the option (the last one given wins; names compare without regard to
// ASCII case); empty when it was not given.
std::string OptionValue(const NamedValues& options, const std::string& name);

// The option's value when it is non-empty, else the cell of the table column of that
// name in the first data row, else empty text.
std::string ResolveParameter(const NamedValues& options, const CsvRecords& table,
                             const std::string& name);

struct JobCheck {
  std::string function;               // as resolved; empty when none was given
  bool known = false;                 // a function of the module
  std::string error;                  // why the job cannot run (unknown or no function)
  std::vector<std::string> warnings;  // options no function reads, and why
};

JobCheck CheckJob(const NamedValues& options, const CsvRecords& table);

}  // namespace quillet::host
