// Text comparison as Excel's Find and sheet names use it: case folding and the
// wildcards * (any run), ? (one character) and ~ (takes the next character literally).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::object_model {

// Lower case of a character (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
// full-width Latin letters).
char16_t FoldCase(char16_t c);
std::u16string FoldText(const std::u16string& text);
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// A search pattern, prepared once and matched against many texts.
class TextPattern {
 public:
  // whole: the text must match entirely; otherwise the pattern may match any part.
  // The pattern is taken as it stands; fold it first for a search that ignores case.
  TextPattern(const std::u16string& pattern, bool whole);
  bool Matches(std::u16string_view text) const;
  // The pattern without wildcards, or null when it has some.
  const std::u16string* literal() const { return hasWildcards_ ? nullptr : &literal_; }
  bool whole() const { return whole_; }

 private:
  bool GlobMatch(std::u16string_view text) const;

  // Pattern elements: a literal character, or one of the two wildcards.
  enum class Kind : char { Literal, AnyOne, AnyRun };
  struct Element {
    Kind kind;
    char16_t c;
  };
  std::u16string literal_;  // the pattern without wildcards, when it has none
  bool hasWildcards_ = false;
  bool whole_;
  std::vector<Element> elements_;
};

}  // namespace quillet::engine::object_model
