#include "engine/zip/crc32_fold.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillet::engine::zip {

#if defined(__i386__) || defined(__x86_64__)

bool CanFoldCrc32() {
  static const bool can = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("pclmul");
  return can;
}

namespace {

// One 16-byte lane moved on by the distance its constants stand for, taken modulo the
// CRC polynomial (bit-reflected): the low half times one, the high half times the other.
__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

}  // namespace

__attribute__((target("sse2,pclmul"))) size_t FoldCrc32(uint32_t crc, const char* data, size_t size,
                                                        uint8_t folded[16]) {
  // x^(512+32) and x^(512-32) modulo the polynomial for four lanes at once, x^(128+32)
  // and x^(128-32) for one.
  const __m128i byFour = _mm_set_epi32(0x1, static_cast<int>(0xc6e41596u), 0x1, 0x54442bd4);
  const __m128i byOne = _mm_set_epi32(0x0, static_cast<int>(0xccaa009eu), 0x1, 0x751997d0);
  const auto* p = reinterpret_cast<const __m128i*>(data);
  // The CRC so far enters as the first four bytes' complement of the register.
  __m128i a = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
  size_t taken = 64;
  for (; size - taken >= 64; taken += 64) {
    p = reinterpret_cast<const __m128i*>(data + taken);
    a = _mm_xor_si128(Fold(a, byFour), _mm_loadu_si128(p));
    b = _mm_xor_si128(Fold(b, byFour), _mm_loadu_si128(p + 1));
    c = _mm_xor_si128(Fold(c, byFour), _mm_loadu_si128(p + 2));
    d = _mm_xor_si128(Fold(d, byFour), _mm_loadu_si128(p + 3));
  }
  a = _mm_xor_si128(Fold(a, byOne), b);
  a = _mm_xor_si128(Fold(a, byOne), c);
  a = _mm_xor_si128(Fold(a, byOne), d);
  for (; size - taken >= 16; taken += 16)
    a = _mm_xor_si128(Fold(a, byOne),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + taken)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), a);
  return taken;
}

#else

bool CanFoldCrc32() { return false; }

size_t FoldCrc32(uint32_t, const char*, size_t, uint8_t*) { return 0; }

#endif

}  // namespace quillet::engine::zip
