// The case of the ASCII letters A-Z alone: every other byte is left as it is, so texts in
// any code page or in UTF-8 keep their characters.
#pragma once

#include <string>
#include <string_view>

namespace quillet::automation {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Equal lengths and bytes, the letters A-Z equal to a-z.
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace quillet::automation
