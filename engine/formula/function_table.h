// The one table of worksheet functions: each entry names a function, its arity, how each
// argument is taken and the implementation. The evaluator knows no function by name; a
// new function is one more entry (see function_table.cpp for the lists it gathers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/formula/formula_value.h"

namespace quillet::engine::formula {

class FunctionCall;

// How an argument reaches the implementation (one letter per argument in argModes; the
// last letter repeats for further arguments):
//  'V' a single value: a reference is narrowed to one cell by implicit intersection (in
//      an array formula it becomes an array); an array given where a value is expected
//      makes the call repeat element by element (the result is an array);
//  'R' as it is: references stay references, arrays stay arrays (SUM, INDEX, COUNTIF);
//  (the letters after a "|" repeat as a group: "R|RV" is a range, then pairs)
//  'A' an array: the argument is calculated as in an array formula and references
//      become arrays of their values (SUMPRODUCT).
using FunctionImpl = Value (*)(FunctionCall& call);

enum FunctionFlags : uint8_t {
  kVolatile = 1,      // calculated on every calculation (TODAY, NOW, RAND)
  kFuture = 2,        // stored with the _xlfn. prefix (functions newer than Excel 2007)
  kLazy = 4,          // arguments after the first are calculated only when asked for
  kRefResult = 8,     // may return a reference (INDEX, OFFSET, INDIRECT, CHOOSE, IF)
};

constexpr int16_t kManyArgs = 255;

struct FunctionSpec {
  const char16_t* name;  // upper case, without a prefix
  int16_t minArgs;
  int16_t maxArgs;
  const char* argModes;
  FunctionImpl impl;
  uint8_t flags = 0;
};

// The index of a function by its name (any letter case, "_xlfn." and "_xlws." prefixes
// ignored); -1 when the table has none.
int32_t FindFunction(const std::u16string& name);
const FunctionSpec& FunctionAt(int32_t index);
// Every function of the table, in table order.
const std::vector<FunctionSpec>& AllFunctions();

// The lists the table gathers, one per family (functions_*.cpp).
const std::vector<FunctionSpec>& MathFunctions();
const std::vector<FunctionSpec>& LogicalFunctions();
const std::vector<FunctionSpec>& LookupFunctions();
const std::vector<FunctionSpec>& TextFunctions();
const std::vector<FunctionSpec>& DateFunctions();
const std::vector<FunctionSpec>& InfoFunctions();
const std::vector<FunctionSpec>& StatisticalFunctions();
const std::vector<FunctionSpec>& MoreMathFunctions();
const std::vector<FunctionSpec>& MoreLogicalFunctions();
const std::vector<FunctionSpec>& MoreTextFunctions();
const std::vector<FunctionSpec>& MoreDateFunctions();
const std::vector<FunctionSpec>& ReferenceFunctions();

}  // namespace quillet::engine::formula
