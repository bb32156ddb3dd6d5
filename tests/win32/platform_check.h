// A minimal check harness for the Windows-side test programs (no test framework is
// available for the target): each failed check prints where it failed; the program
// prints its tally and exits non-zero when anything failed.
#pragma once

#include <string>

namespace quillet::wintest {

void Check(bool ok, const std::string& what, const char* file, int line);
int Passed();
int Failed();

// A named group of checks, registered at start-up and run by main().
using TestFunction = void (*)();
struct Registration {
  Registration(const char* name, TestFunction function);
};

}  // namespace quillet::wintest

#define WCHECK(condition) ::quillet::wintest::Check((condition), #condition, __FILE__, __LINE__)
#define WCHECK_MSG(condition, message) \
  ::quillet::wintest::Check((condition), std::string(#condition) + ": " + (message), __FILE__, __LINE__)
#define WTEST(name)                                                          \
  static void name();                                                        \
  static ::quillet::wintest::Registration name##_registration(#name, name); \
  static void name()
