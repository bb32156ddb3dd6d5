// Small workbooks of the faults the differential runs found, read through the module.
#include <gtest/gtest.h>

#include "endtoend/host_driver.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

// Writes the workbook of one finding with the differential script; its path.
std::string CaseBook(const std::string& name) {
  const std::string path = MakeTempDir("finding") + "/" + name + ".xlsx";
  const std::string script = SourceDir() + "/tests/fixtures/differential_workbooks.py";
  EXPECT_EQ(RunCommand(Python() + " '" + script + "' case " + name + " '" + path + "'"), 0);
  return path;
}

// A time of day has no date: it reads as the time alone, not as a time on 1899-12-31.
TEST(DifferentialFindings, TimeOfDayReadsWithoutADate) {
  TestHost host;
  ASSERT_TRUE(host.error().empty()) << host.error();
  const std::string book = CaseBook("time-of-day");
  host.Option("function", "read");
  host.Option("filename", book);
  host.Option("sheet", "Times");
  EXPECT_EQ(host.Execute(),
            (std::vector<HostEvent>{
                MessageEvent(1, 1, "[Quillet::Open]Success! Reading data From: " + book),
                ValueEvent("When", "09:30:12", 0), ValueEvent("When", "2024/3/15 09:30:12", 2),
                ValueEvent("When", "2024/3/15", 2),
                MessageEvent(1, 0, "[Quillet::Read]Success!")}));
}

}  // namespace
}  // namespace quillet::testing
