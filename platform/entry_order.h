// The order in which FindFiles lists a folder's entries, the same in both builds: by
// name, ASCII letters without regard to case, then exactly; compared in UTF-16 so a
// double-byte character sorts as one character.
#pragma once

#include <algorithm>
#include <string>

namespace quillet::platform {

inline char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

inline bool NameBefore(const std::u16string& a, const std::u16string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace quillet::platform
