#include "endtoend/commands_support.h"

#include <cstdio>
#include <sstream>

#include "support/test_support.h"

namespace quillet::testing {

std::vector<std::string> FixtureScript(const std::string& arguments) {
  const std::string command = Python() + " " + SourceDir() +
                              "/tests/fixtures/commands_fixtures.py " + arguments + " 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"failed: cannot run " + command};
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (status != 0) return {"failed: " + output};
  return lines;
}

std::string MakeFixture(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name + ".xlsx";
  FixtureScript("make " + name + " '" + path + "'");
  return path;
}

std::vector<std::string> DumpWorkbook(const std::string& path) {
  return FixtureScript("dump '" + path + "'");
}

}  // namespace quillet::testing
