#include "engine/formula/criteria.h"

#include <vector>

namespace quillet::engine::formula {

bool HasWildcards(const std::u16string& p) {
  for (char16_t c : p)
    if (c == u'*' || c == u'?' || c == u'~') return true;
  return false;
}

bool WildcardMatch(const std::u16string& p, const std::u16string& t) {
  // Iterative matching with one backtrack point for the last '*'.
  size_t pi = 0, ti = 0, star = std::u16string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ti;
      continue;
    }
    if (pi < p.size()) {
      char16_t pc = p[pi];
      size_t step = 1;
      bool any = pc == u'?';
      if (pc == u'~' && pi + 1 < p.size() && (p[pi + 1] == u'*' || p[pi + 1] == u'?' || p[pi + 1] == u'~')) {
        pc = p[pi + 1];
        step = 2;
      }
      if (any || pc == t[ti]) {
        pi += step;
        ++ti;
        continue;
      }
    }
    if (star == std::u16string::npos) return false;
    pi = star + 1;
    ti = ++mark;
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

Criterion::Criterion(const Value& c) {
  if (!c.IsText()) {
    operand_ = c.IsMissing() ? Value::Number(0) : c;
    if (operand_.IsEmpty()) operand_ = Value::Number(0);
    return;
  }
  const std::u16string& s = c.text();
  size_t skip = 0;
  if (s.compare(0, 2, u"<=") == 0) { cmp_ = Cmp::Le; skip = 2; }
  else if (s.compare(0, 2, u">=") == 0) { cmp_ = Cmp::Ge; skip = 2; }
  else if (s.compare(0, 2, u"<>") == 0) { cmp_ = Cmp::Ne; skip = 2; }
  else if (!s.empty() && s[0] == u'<') { cmp_ = Cmp::Lt; skip = 1; }
  else if (!s.empty() && s[0] == u'>') { cmp_ = Cmp::Gt; skip = 1; }
  else if (!s.empty() && s[0] == u'=') { cmp_ = Cmp::Eq; skip = 1; }
  std::u16string rest = s.substr(skip);
  double d;
  ErrorCode e;
  std::u16string upper = FoldCase(rest);
  if (rest.empty()) {
    operand_ = Value();  // empty: "=" matches blank cells, "<>" non-blank ones, "" both
    if (skip == 0) operand_ = Value::Text(u"");
  } else if (TextToNumber(rest, d)) {
    operand_ = Value::Number(d);
  } else if (upper == u"TRUE" || upper == u"FALSE") {
    operand_ = Value::Bool(upper == u"TRUE");
  } else if (ParseErrorText(rest, e)) {
    operand_ = Value::Error(e);
  } else {
    operand_ = Value::Text(rest);
    folded_ = upper;
    wildcard_ = (cmp_ == Cmp::Eq || cmp_ == Cmp::Ne) && HasWildcards(rest);
  }
}

bool Criterion::Matches(const Value& cell) const {
  auto result = [&](int c) {
    switch (cmp_) {
      case Cmp::Eq: return c == 0;
      case Cmp::Ne: return c != 0;
      case Cmp::Lt: return c < 0;
      case Cmp::Le: return c <= 0;
      case Cmp::Gt: return c > 0;
      default: return c >= 0;
    }
  };
  const bool blank = cell.IsEmpty() || cell.IsMissing();
  if (operand_.IsEmpty()) {
    // "=" and "<>" with nothing after them.
    return cmp_ == Cmp::Eq ? blank : (cmp_ == Cmp::Ne ? !blank : false);
  }
  if (operand_.IsText() && operand_.text().empty())
    return blank || (cell.IsText() && cell.text().empty());  // "" matches blanks and empty texts
  if (operand_.IsNumber()) {
    double d = 0;
    if (cell.IsNumber()) d = cell.number();
    else if (cell.IsText() && (cmp_ == Cmp::Eq || cmp_ == Cmp::Ne) && TextToNumber(cell.text(), d)) {}
    else return cmp_ == Cmp::Ne;
    if (NumbersEqual(d, operand_.number())) return result(0);
    return result(d < operand_.number() ? -1 : 1);
  }
  if (operand_.IsBool()) {
    if (!cell.IsBool()) return cmp_ == Cmp::Ne;
    return result(static_cast<int>(cell.number()) - static_cast<int>(operand_.number()));
  }
  if (operand_.IsError()) {
    if (!cell.IsError()) return cmp_ == Cmp::Ne;
    return result(cell.error() == operand_.error() ? 0 : 1);
  }
  // Text operand.
  if (!cell.IsText()) return cmp_ == Cmp::Ne;
  if (wildcard_) {
    bool m = WildcardMatch(folded_, FoldCase(cell.text()));
    return cmp_ == Cmp::Eq ? m : !m;
  }
  return result(CompareFoldedTo(cell.text(), folded_));
}

}  // namespace quillet::engine::formula
