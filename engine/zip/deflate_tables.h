// The pieces of a deflate decoder that more than one decoder uses: the symbol tables of
// the format, the bit buffer, and the building of the two-level decoding tables of a
// block's prefix codes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillet::engine::zip::inflate_tables {

inline constexpr unsigned kMaxCodeBits = 15;
inline constexpr unsigned kLitlenRoot = 11;  // bits of the first-level literal/length table
inline constexpr unsigned kDistRoot = 8;
inline constexpr unsigned kCodeLengthRoot = 7;  // code length codes are at most 7 bits long
inline constexpr size_t kWindow = 32768;

// A table entry: bits 0-7 the bits of the code at this level; bits 8-11 the extra bits
// of a length or distance, or the index bits of a second-level table; bits 16-30 the
// value (a literal byte, a length or distance base, a code length symbol, or where the
// second-level table starts); bit 31 marks a literal, bits 12-14 the other kinds.
inline constexpr uint32_t kLiteral = 0x80000000u;
inline constexpr uint32_t kSubtable = 0x4000;
inline constexpr uint32_t kEndOfBlock = 0x2000;
inline constexpr uint32_t kInvalid = 0x1000;  // a code that stands for no symbol

constexpr uint32_t Entry(uint32_t value, uint32_t extra, uint32_t flags = 0) {
  return value << 16 | extra << 8 | flags;
}
inline unsigned CodeBits(uint32_t e) { return e & 0xff; }
inline unsigned ExtraBits(uint32_t e) { return (e >> 8) & 0xf; }
inline uint32_t Value(uint32_t e) { return (e >> 16) & 0x7fff; }

// Table sizes: a second-level table of depth d hangs under a complete subtree holding at
// least d + 1 codes, so all of them together take at most 3.2 entries per literal/length
// code (d <= 4) and 16 per distance code (d <= 7).
inline constexpr size_t kLitlenTableSize = (size_t{1} << kLitlenRoot) + 1024;
inline constexpr size_t kDistTableSize = (size_t{1} << kDistRoot) + 512;

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code length code.
inline constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol decodes to, without its code bits.
struct SymbolEntries {
  uint32_t litlen[288];
  uint32_t dist[32];
  uint32_t codeLength[19];
  constexpr SymbolEntries() : litlen(), dist(), codeLength() {
    for (uint32_t s = 0; s < 256; ++s) litlen[s] = kLiteral | Entry(s, 0);
    litlen[256] = kEndOfBlock;
    for (uint32_t s = 257; s < 286; ++s)
      litlen[s] = Entry(kLengthBase[s - 257], kLengthExtra[s - 257]);
    litlen[286] = litlen[287] = kInvalid;
    for (uint32_t s = 0; s < 30; ++s) dist[s] = Entry(kDistBase[s], kDistExtra[s]);
    dist[30] = dist[31] = kInvalid;
    for (uint32_t s = 0; s < 19; ++s) codeLength[s] = Entry(s, 0);
  }
};
inline constexpr SymbolEntries kSymbols;

// The bit buffer, filled from the input's bytes lowest bit first: bits not yet taken sit
// in buf from bit 0 up; the bits above the `left` counted ones are
// either zero or the input's own next bits, so a fill may OR them in again.
template <typename Word>
struct BitReader {
  static constexpr unsigned kWordBits = sizeof(Word) * 8;
  const uint8_t* in;
  const uint8_t* end;
  Word buf = 0;
  unsigned left = 0;

  static Word LowBits(unsigned n) { return (Word{1} << n) - 1; }
  static Word LoadWord(const uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = sizeof(Word) == 8 ? static_cast<Word>(__builtin_bswap64(w))
                          : static_cast<Word>(__builtin_bswap32(w));
#endif
    return w;
  }

  // At least kWordBits - 8 bits; needs a whole word of input at in.
  void FillFast() {
    buf |= LoadWord(in) << left;
    in += sizeof(Word) - 1 - (left >> 3);  // the whole bytes that fit
    left |= kWordBits - 8;
  }
  // As many bits as fit, fewer only at the input's end.
  void Fill() {
    if (end - in >= static_cast<ptrdiff_t>(sizeof(Word))) return FillFast();
    while (left <= kWordBits - 8 && in < end) {
      buf |= Word{*in++} << left;
      left += 8;
    }
  }
  void Drop(unsigned n) {
    buf >>= n;
    left -= n;
  }
  uint32_t Take(unsigned n) {
    const uint32_t v = static_cast<uint32_t>(buf & LowBits(n));
    Drop(n);
    return v;
  }
  // To the next byte boundary (a stored block's length): the bits left are whole bytes
  // again, given back to the input.
  void ToByteBoundary() {
    Drop(left & 7);
    in -= left / 8;
    buf = 0;
    left = 0;
  }
};

// The table entry of the next code (its subtable's, the root bits dropped, where it has
// one); false when the bits held end within the code.
template <typename Word>
bool CheckedEntry(const uint32_t* table, unsigned root, BitReader<Word>& br, uint32_t& e) {
  using Reader = BitReader<Word>;
  e = table[br.buf & Reader::LowBits(root)];
  if (e & kSubtable) {
    if (br.left < root) return false;
    const uint32_t sub = table[Value(e) + ((br.buf >> root) & Reader::LowBits(ExtraBits(e)))];
    if (root + CodeBits(sub) > br.left) return false;
    br.Drop(root);
    e = sub;
  }
  return CodeBits(e) <= br.left;
}

// Builds the decoding table of a prefix code from its code lengths. Like zlib, refuses an
// over-subscribed set and an incomplete one, except for the literal/length and distance
// codes a set holding one code of one bit, or (distances only) no code at all; what no
// code reaches decodes as kInvalid. Returns false on a refused set.
bool BuildTable(const uint8_t* lengths, unsigned count, const uint32_t* symbols, unsigned root,
                uint32_t* table, size_t capacity, bool codeLengthCode);

// The tables of the fixed codes.
void BuildFixedTables(uint32_t* litlen, uint32_t* dist);

// Reads a dynamic block's code lengths (after its three header bits) and builds its
// tables, the code length code going in dist first. False on a fault; truncated tells
// that the input ended first.
template <typename Word>
bool ReadDynamicTables(BitReader<Word>& br, uint32_t* litlen, uint32_t* dist, bool& truncated) {
  using Reader = BitReader<Word>;
  br.Fill();
  if (br.left < 14) return !(truncated = true);
  const unsigned nlen = br.Take(5) + 257;
  const unsigned ndist = br.Take(5) + 1;
  const unsigned ncode = br.Take(4) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    br.Fill();
    if (br.left < 3) return !(truncated = true);
    codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(br.Take(3));
  }
  const unsigned total = nlen + ndist;
  if (std::all_of(codeLengths, codeLengths + 19, [](uint8_t l) { return l == 0; })) {
    // No code length code at all: zlib reads each length as a zero of one bit, and then
    // finds no end-of-block code; the data ending first shows as such.
    const size_t available = br.left + 8 * static_cast<size_t>(br.end - br.in);
    if (available < total) truncated = true;
    return false;
  }
  // The code length code goes in the distance table, which it is read before.
  if (!BuildTable(codeLengths, 19, kSymbols.codeLength, kCodeLengthRoot, dist, kDistTableSize,
                  true))
    return false;
  uint8_t lengths[286 + 30];
  for (unsigned have = 0; have < total;) {
    br.Fill();
    const uint32_t e = dist[br.buf & Reader::LowBits(kCodeLengthRoot)];
    const unsigned codeBits = CodeBits(e);
    if (codeBits > br.left) return !(truncated = true);
    const unsigned symbol = Value(e);
    if (symbol < 16) {
      br.Drop(codeBits);
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (codeBits + extra > br.left) return !(truncated = true);
    br.Drop(codeBits);
    if (symbol == 16 && have == 0) return false;
    const uint8_t repeated = symbol == 16 ? lengths[have - 1] : 0;
    const unsigned times = br.Take(extra) + (symbol == 18 ? 11 : 3);
    if (have + times > total) return false;
    std::fill(lengths + have, lengths + have + times, repeated);
    have += times;
  }
  if (lengths[256] == 0) return false;
  return BuildTable(lengths, nlen, kSymbols.litlen, kLitlenRoot, litlen, kLitlenTableSize,
                    false) &&
         BuildTable(lengths + nlen, ndist, kSymbols.dist, kDistRoot, dist, kDistTableSize, false);
}

}  // namespace quillet::engine::zip::inflate_tables
