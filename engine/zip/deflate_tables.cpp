#include "engine/zip/deflate_tables.h"

namespace quillet::engine::zip::inflate_tables {

bool BuildTable(const uint8_t* lengths, unsigned count, const uint32_t* symbols, unsigned root,
                uint32_t* table, size_t capacity, bool codeLengthCode) {
  unsigned perLength[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  int unused = 1;
  unsigned longest = 0, codes = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    unused = unused * 2 - static_cast<int>(perLength[len]);
    if (unused < 0) return false;  // over-subscribed
    if (perLength[len]) longest = len;
    codes += perLength[len];
  }
  const size_t rootSize = size_t{1} << root;
  if (codes == 0 || unused > 0) {
    if (codeLengthCode || (codes != 0 && longest != 1)) return false;
    std::fill(table, table + rootSize, kInvalid | 1);
    if (codes == 0) return true;
  }
  // The symbols in order of their canonical codes: by length, then by value.
  unsigned offset[kMaxCodeBits + 2];
  offset[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + perLength[len];
  uint16_t sorted[288];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  // Codes are read lowest bit first: each one enters the table bit-reversed. The
  // canonical codes in order, and of those longer than the root, the longest under each
  // root-bit prefix, which sets the size of that prefix's second-level table.
  uint16_t reversedCode[288];
  uint8_t longestUnder[size_t{1} << kLitlenRoot];
  const uint32_t prefixMask = static_cast<uint32_t>(rootSize - 1);
  if (longest > root) std::fill(longestUnder, longestUnder + rootSize, 0);
  for (unsigned i = 0, len = 1, ofLength = 0, code = 0; i < codes; ++i, ++code) {
    while (ofLength == perLength[len]) {
      ofLength = 0;
      ++len;
      code <<= 1;
    }
    ++ofLength;
    uint32_t reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
    reversedCode[i] = static_cast<uint16_t>(reversed);
    if (len > root) longestUnder[reversed & prefixMask] = static_cast<uint8_t>(len);
  }
  size_t next = rootSize;  // where the next second-level table goes
  for (unsigned i = 0; i < codes; ++i) {
    const unsigned s = sorted[i], len = lengths[s];
    const uint32_t reversed = reversedCode[i];
    if (len <= root) {
      const uint32_t symbol = symbols[s];
      const unsigned extra = ExtraBits(symbol);
      if (extra && len + extra <= root) {
        // The extra bits fit in the index too: each of their values has an entry of its
        // own, which gives the length or distance whole.
        for (uint32_t x = 0; x < (1u << extra); ++x) {
          const uint32_t entry = Entry(Value(symbol) + x, 0) | (len + extra);
          for (size_t at = reversed | x << len; at < rootSize; at += size_t{1} << (len + extra))
            table[at] = entry;
        }
      } else {
        for (size_t at = reversed; at < rootSize; at += size_t{1} << len) table[at] = symbol | len;
      }
      continue;
    }
    const uint32_t prefix = reversed & prefixMask;
    const unsigned subBits = longestUnder[prefix] - root;
    if (i == 0 || lengths[sorted[i - 1]] <= root || (reversedCode[i - 1] & prefixMask) != prefix) {
      // The codes under one prefix follow each other: the first of them opens its table.
      if (next + (size_t{1} << subBits) > capacity) return false;
      table[prefix] = Entry(static_cast<uint32_t>(next), subBits, kSubtable) | root;
      next += size_t{1} << subBits;
    }
    const size_t start = Value(table[prefix]);
    const uint32_t entry = symbols[s] | (len - root);
    for (size_t at = reversed >> root; at < (size_t{1} << subBits); at += size_t{1} << (len - root))
      table[start + at] = entry;
  }
  return true;
}

void BuildFixedTables(uint32_t* litlen, uint32_t* dist) {
  uint8_t lengths[288 + 32];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  std::fill(lengths + 288, lengths + 320, 5);
  BuildTable(lengths, 288, kSymbols.litlen, kLitlenRoot, litlen, kLitlenTableSize, false);
  BuildTable(lengths + 288, 32, kSymbols.dist, kDistRoot, dist, kDistTableSize, false);
}

}  // namespace quillet::engine::zip::inflate_tables
