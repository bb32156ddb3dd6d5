#include "engine/bytes/find_bytes.h"

#include <cstdint>
#include <cstring>

namespace quillet::engine::bytes {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Marks (high bit) the bytes of x that are zero; a byte above a zero one may be marked
// too, so every mark is checked.
uint64_t ZeroBytes(uint64_t x) { return (x - kOnes) & ~x & kHigh; }

// Eight bytes, the first of them lowest (both builds are little-endian x86).
uint64_t Load(const char* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

size_t FindBytes(std::string_view text, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return 0;
  if (text.size() < n) return std::string_view::npos;
  const char* p = text.data();
  if (n == 1) {
    const void* at = std::memchr(p, needle[0], text.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - p) : std::string_view::npos;
  }
  const uint64_t first = kOnes * static_cast<unsigned char>(needle[0]);
  const uint64_t last = kOnes * static_cast<unsigned char>(needle[n - 1]);
  // Places i where text[i] is needle's first byte and text[i + n - 1] its last.
  auto candidates = [&](size_t i) { return ZeroBytes((Load(p + i) ^ first) | (Load(p + i + n - 1) ^ last)); };
  auto match = [&](size_t i, uint64_t marks) {
    for (; marks; marks &= marks - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(marks)) / 8;
      if (std::memcmp(p + at, needle.data(), n) == 0) return at;
    }
    return std::string_view::npos;
  };
  const size_t places = text.size() - n + 1;
  size_t i = 0;
  for (; i + 32 <= places; i += 32) {
    const uint64_t m0 = candidates(i), m1 = candidates(i + 8), m2 = candidates(i + 16), m3 = candidates(i + 24);
    if ((m0 | m1 | m2 | m3) == 0) continue;
    for (size_t at : {match(i, m0), match(i + 8, m1), match(i + 16, m2), match(i + 24, m3)})
      if (at != std::string_view::npos) return at;
  }
  for (; i + 8 <= places; i += 8)
    if (const size_t at = match(i, candidates(i)); at != std::string_view::npos) return at;
  for (; i < places; ++i)
    if (std::memcmp(p + i, needle.data(), n) == 0) return i;
  return std::string_view::npos;
}

}  // namespace quillet::engine::bytes
