// Helpers of the end-to-end tests of the workbook commands: fixture workbooks written
// by openpyxl, and our saved files read back by independent readers.
#pragma once

#include <string>
#include <vector>

#include "endtoend/host_driver.h"

namespace quillet::testing {

// Runs tests/fixtures/commands_fixtures.py with the arguments; its standard output
// split into lines. A failing script gives the single line "failed: ...".
std::vector<std::string> FixtureScript(const std::string& arguments);
// Writes the fixture workbook name ("sheets", "form", "lookup") into folder as
// name.xlsx and returns its path.
std::string MakeFixture(const std::string& folder, const std::string& name);
// The cells of a workbook as openpyxl reads them: "sheet Name", then "A1=value" lines.
std::vector<std::string> DumpWorkbook(const std::string& path);

}  // namespace quillet::testing
