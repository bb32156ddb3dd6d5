/*
 * Compares text without regard to case and matches wildcard patterns. Folding works one UTF-16
 * unit at a time and keeps the length, which lets EqualsIgnoringCase reject unequal lengths at
 * once. TextPattern parses its pattern once into elements; Matches then uses plain string
 * comparison or search when there are no wildcards, and GlobMatch otherwise. TextPattern itself
 * never folds, so pattern and text must both be folded beforehand for a match that ignores case.
 */
#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower case in even/odd positions (with a shift
    // between 0x139 and 0x148 and from 0x179 on).
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Without this exit the even codes 0x130 and 0x138 would become 0x131 and 0x139, which are not
    // their lower case.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Outside the shifted stretches capitals are even (0x100 gives 0x101); inside them they are
    // odd (0x139 gives 0x13A).
    bool upper = shifted ? (c % 2 == 1) : (c % 2 == 0);
    return upper ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string FoldText(const std::u16string& text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

TextPattern::TextPattern(const std::u16string& pattern, bool whole) : whole_(whole) {
  elements_.reserve(pattern.size() + 2);
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    // A tilde escapes only *, ? or another tilde. Before any other character, or at the end, it is
    // an ordinary literal, so "a~b" keeps its tilde.
    if (c == u'~' && i + 1 < pattern.size() &&
        (pattern[i + 1] == u'*' || pattern[i + 1] == u'?' || pattern[i + 1] == u'~')) {
      elements_.push_back({Kind::Literal, pattern[++i]});
    } else if (c == u'*') {
      hasWildcards_ = true;
      // Adjacent stars collapse into one, since a second would match nothing more.
      if (elements_.empty() || elements_.back().kind != Kind::AnyRun)
        elements_.push_back({Kind::AnyRun, c});
    } else if (c == u'?') {
      hasWildcards_ = true;
      elements_.push_back({Kind::AnyOne, c});
    } else {
      elements_.push_back({Kind::Literal, c});
    }
  }
  // Escapes are already resolved here, so "a~*" yields the literal "a*" and still takes the quick
  // path.
  if (!hasWildcards_) {
    literal_.reserve(elements_.size());
    for (const auto& e : elements_) literal_ += e.c;
  } else if (!whole_) {
    // A part match is a whole match of *pattern*.
    if (elements_.front().kind != Kind::AnyRun) elements_.insert(elements_.begin(), {Kind::AnyRun, u'*'});
    if (elements_.back().kind != Kind::AnyRun) elements_.push_back({Kind::AnyRun, u'*'});
  }
}

bool TextPattern::Matches(std::u16string_view text) const {
  // An empty pattern matches only empty text as a whole match, but every text as a part match,
  // because find then returns 0.
  if (!hasWildcards_) return whole_ ? text == literal_ : text.find(literal_) != std::u16string_view::npos;
  return GlobMatch(text);
}

// Greedy matching with one backtrack point per star: linear in practice, never worse
// than text length times pattern length.
bool TextPattern::GlobMatch(std::u16string_view text) const {
  size_t t = 0, p = 0;
  size_t starP = SIZE_MAX, starT = 0;
  const size_t n = text.size(), m = elements_.size();
  while (t < n) {
    if (p < m && elements_[p].kind == Kind::AnyRun) {
      starP = p++;
      starT = t;
    } else if (p < m && (elements_[p].kind == Kind::AnyOne || elements_[p].c == text[t])) {
      ++p;
      ++t;
    } else if (starP != SIZE_MAX) {
      // On a mismatch the latest star takes one more character and matching resumes after it. For
      // "*ab" on "aab", b fails at index 1, the star absorbs the first a, and "ab" then matches.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < m && elements_[p].kind == Kind::AnyRun) ++p;
  return p == m;
}

}  // namespace quillet::engine::object_model
