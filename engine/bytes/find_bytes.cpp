#include "engine/bytes/find_bytes.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define QUILLET_SSE2 __attribute__((target("sse2")))
#endif

namespace quillet::engine::bytes {

namespace {

constexpr size_t kNone = std::string_view::npos;

#ifdef QUILLET_SSE2

// One bit for each of the sixteen bytes at p that equals the byte in every lane of a or
// of b, the first byte lowest.
QUILLET_SSE2 inline unsigned Marks(const char* p, __m128i a, __m128i b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b))));
}

QUILLET_SSE2 inline size_t Either(const char* p, size_t from, size_t size, char a, char b) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  size_t i = from;
  for (; i + 16 <= size; i += 16)
    if (const unsigned marks = Marks(p + i, va, vb)) return i + static_cast<size_t>(__builtin_ctz(marks));
  if (i == size) return kNone;
  if (size >= 16) {
    // The last sixteen bytes of the text, of which those before i were searched already.
    const unsigned marks = Marks(p + size - 16, va, vb) >> (16 - (size - i));
    return marks ? i + static_cast<size_t>(__builtin_ctz(marks)) : kNone;
  }
  for (; i < size; ++i)
    if (p[i] == a || p[i] == b) return i;
  return kNone;
}

// Places i of text where text[i] is needle's first byte and text[i + n - 1] its last,
// sixteen at a time; each is then compared whole.
QUILLET_SSE2 size_t Needle(const char* p, size_t size, const char* needle, size_t n) {
  const __m128i first = _mm_set1_epi8(needle[0]), last = _mm_set1_epi8(needle[n - 1]);
  const size_t places = size - n + 1;
  size_t i = 0;
  for (; i + 16 <= places; i += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + n - 1));
    unsigned marks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
    for (; marks; marks &= marks - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(marks));
      if (std::memcmp(p + at + 1, needle + 1, n - 2) == 0) return at;
    }
  }
  for (; i < places; ++i)
    if (std::memcmp(p + i, needle, n) == 0) return i;
  return kNone;
}

#else

#define QUILLET_SSE2
inline size_t Either(const char* p, size_t from, size_t size, char a, char b) {
  for (size_t i = from; i < size; ++i)
    if (p[i] == a || p[i] == b) return i;
  return kNone;
}

size_t Needle(const char* p, size_t size, const char* needle, size_t n) {
  return std::string_view(p, size).find(std::string_view(needle, n));
}

#endif

}  // namespace

QUILLET_SSE2 size_t FindByte(std::string_view text, size_t from, char c) {
  return from >= text.size() ? kNone : Either(text.data(), from, text.size(), c, c);
}

QUILLET_SSE2 size_t FindEitherByte(std::string_view text, size_t from, char a, char b) {
  return from >= text.size() ? kNone : Either(text.data(), from, text.size(), a, b);
}

size_t FindBytes(std::string_view text, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return 0;
  if (text.size() < n) return kNone;
  if (n == 1) return FindByte(text, 0, needle[0]);
  return Needle(text.data(), text.size(), needle.data(), n);
}

}  // namespace quillet::engine::bytes
