// The criteria of COUNTIF, SUMIF and their -IFS forms: "=x", "<>x", "<5", ">=2024-1-1",
// wildcards ("a*", "?b", "~*"), or a plain value.
#pragma once

#include <string>

#include "engine/formula/formula_value.h"

namespace quillet::engine::formula {

class Criterion {
 public:
  explicit Criterion(const Value& criterion);
  bool Matches(const Value& cell) const;

 private:
  enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };
  Cmp cmp_ = Cmp::Eq;
  Value operand_;        // a number, boolean, error, text or empty
  bool wildcard_ = false;
  std::u16string folded_;  // the operand text in upper case
};

// Whether text matches a pattern with * ? and ~ escapes (without regard to case; both
// already folded).
bool WildcardMatch(const std::u16string& pattern, const std::u16string& text);
bool HasWildcards(const std::u16string& pattern);

}  // namespace quillet::engine::formula
