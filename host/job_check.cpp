#include "host/job_check.h"

#include "automation/ascii_case.h"
#include "host/function_catalog.h"
#include "table/text_conversion.h"

namespace quillet::host {

namespace {

bool AlreadyNamed(const NamedValues& options, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    if (automation::EqualsIgnoreAsciiCase(options[i].first, options[index].first)) return true;
  }
  return false;
}

// In explicit mode every table column names an option listing its cells: the column's
// own name, or the name followed by a 1-based row number (Amount1, Amount2, ...). The
// module matches these names with their letter case.
bool ExplicitCellOption(const std::string& name, const CsvRecords& table, bool exactCase) {
  if (table.empty()) return false;
  auto same = [&](const std::string& a, const std::string& b) {
    return exactCase ? a == b : automation::EqualsIgnoreAsciiCase(a, b);
  };
  for (const std::string& column : table[0]) {
    if (same(name, column)) return true;
    for (size_t row = 1; row < table.size(); ++row) {
      if (same(name, column + std::to_string(row))) return true;
    }
  }
  return false;
}

std::string UnreadOptionWarning(const std::string& name, const JobCheck& job,
                                const NamedValues& options, const CsvRecords& table) {
  const bool write = job.known && automation::EqualsIgnoreAsciiCase(job.function, "write");
  const bool explicitMode = write && table::TextToInt(OptionValue(options, "explicit"), 0) != 0;
  if (const OptionInfo* option = FindOption(name)) {
    if (!job.known || OptionReadBy(*option, job.function)) return std::string();
    return "option '" + name + "' is not read by " + job.function + " (it is read by " +
           option->readBy + ")";
  }
  if (explicitMode && ExplicitCellOption(name, table, true)) return std::string();
  std::string warning = "option '" + name + "' is read by no function";
  if (explicitMode && ExplicitCellOption(name, table, false)) {
    warning += " (explicit mode matches the table's column names with their letter case)";
  } else if (write && !explicitMode && ExplicitCellOption(name, table, true)) {
    warning += " (an option named after a table column lists target cells only with explicit=1)";
  }
  return warning;
}

}  // namespace

std::string OptionValue(const NamedValues& options, const std::string& name) {
  std::string value;
  for (const auto& option : options) {
    if (automation::EqualsIgnoreAsciiCase(option.first, name)) value = option.second;
  }
  return value;
}

std::string ResolveParameter(const NamedValues& options, const CsvRecords& table,
                             const std::string& name) {
  std::string value = OptionValue(options, name);
  if (!value.empty() || table.size() < 2) return value;
  const std::vector<std::string>& header = table[0];
  for (size_t column = 0; column < header.size(); ++column) {
    if (!automation::EqualsIgnoreAsciiCase(header[column], name)) continue;
    return column < table[1].size() ? table[1][column] : std::string();
  }
  return value;
}

JobCheck CheckJob(const NamedValues& options, const CsvRecords& table) {
  JobCheck job;
  job.function = ResolveParameter(options, table, "function");
  const FunctionInfo* function = FindFunction(job.function);
  job.known = function != nullptr;
  if (function) {
    job.function = function->name;
  } else if (job.function.empty()) {
    job.error = "no function given (functions: " + FunctionNameList() + ")";
  } else {
    job.error = "unknown function '" + job.function + "' (functions: " + FunctionNameList() + ")";
  }
  for (size_t i = 0; i < options.size(); ++i) {
    if (AlreadyNamed(options, i)) continue;
    std::string warning = UnreadOptionWarning(options[i].first, job, options, table);
    if (!warning.empty()) job.warnings.push_back(std::move(warning));
  }
  return job;
}

}  // namespace quillet::host
