#include "table/text_compare.h"

#include "automation/ascii_case.h"
#include "platform/platform.h"

namespace quillet::table {

namespace {
// Length in bytes of the character starting at text[i]: 2 for a lead byte followed by
// another byte, else 1.
size_t CharLength(const std::string& text, size_t i) {
  if (platform::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) return 2;
  return 1;
}
}  // namespace

bool EqualsIgnoreCaseMultibyte(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  size_t i = 0;
  while (i < a.size()) {
    const size_t na = CharLength(a, i);
    const size_t nb = CharLength(b, i);
    if (na != nb) return false;
    if (na == 2) {
      // Both bytes of a double-byte character compare unchanged.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (automation::LowerAscii(a[i]) != automation::LowerAscii(b[i])) {
      return false;
    }
    i += na;
  }
  return true;
}

size_t FindLastSeparator(const std::string& path) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
    if (path[i] == '/' || path[i] == '\\') found = i;
  }
  return found;
}

size_t FindCharMultibyte(const std::string& text, char c) {
  for (size_t i = 0; i < text.size(); i += CharLength(text, i)) {
    if (text[i] == c) return i;
  }
  return std::string::npos;
}

}  // namespace quillet::table
