// The worksheet functions of Excel's built-in function numbers (the iftab of formula
// tokens), with the number of arguments of those that take a fixed number.
#pragma once

#include <cstdint>

namespace quillet::engine::formats {

struct XlsFunction {
  const char16_t* name;  // null for a number that is not known here
  int8_t arguments;      // the fixed count, or -1 for a variable count
};

// The function of a built-in number; {nullptr, -1} when it is not known.
XlsFunction XlsFunctionOf(uint16_t number);

}  // namespace quillet::engine::formats
