/*
 * Runs the registered tests one after another and turns their checks into the exit code.
 * Registration objects put name and function into a shared table, which main walks between OleInit
 * and OleUninit, while Check adds to one of two counters. An exception that escapes a test counts
 * as a failed check, and the next test still runs.
 */
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/platform.h"
#include "platform_check.h"

namespace quillet::wintest {

namespace {
int passed = 0;
int failed = 0;
struct Entry {
  const char* name;
  TestFunction function;
};
std::vector<Entry>& Tests() {
  // Made at first use, so registrations during static initialisation find it ready in whatever
  // order the source files are initialised.
  static std::vector<Entry> tests;
  return tests;
}
}  // namespace

void Check(bool ok, const std::string& what, const char* file, int line) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  std::printf("FAILED %s:%d: %s\n", file, line, what.c_str());
}
int Passed() { return passed; }
int Failed() { return failed; }

Registration::Registration(const char* name, TestFunction function) {
  Tests().push_back({name, function});
}

}  // namespace quillet::wintest

int main() {
  using namespace quillet::wintest;
  quillet::platform::OleInit();
  for (const Entry& test : Tests()) {
    const int before = Failed();
    try {
      test.function();
    } catch (const std::exception& e) {
      Check(false, std::string("unexpected exception: ") + e.what(), test.name, 0);
    } catch (...) {
      Check(false, "unexpected exception", test.name, 0);
    }
    std::printf("%s %s\n", Failed() == before ? "ok  " : "FAIL", test.name);
  }
  quillet::platform::OleUninit();
  std::printf("platform_win32: %d passed, %d failed\n", Passed(), Failed());
  return Failed() == 0 ? 0 : 1;
}
