#include "engine/zip/deflate_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillet::engine::zip {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitlenRoot = 11;  // bits of the first-level literal/length table
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLengthRoot = 7;  // code length codes are at most 7 bits long
constexpr size_t kWindow = 32768;

// A table entry: bits 0-7 the bits of the code at this level; bits 8-11 the extra bits
// of a length or distance, or the index bits of a second-level table; bits 16-30 the
// value (a literal byte, a length or distance base, a code length symbol, or where the
// second-level table starts); bit 31 marks a literal, bits 12-14 the other kinds.
constexpr uint32_t kLiteral = 0x80000000u;
constexpr uint32_t kSubtable = 0x4000;
constexpr uint32_t kEndOfBlock = 0x2000;
constexpr uint32_t kInvalid = 0x1000;  // a code that stands for no symbol

constexpr uint32_t Entry(uint32_t value, uint32_t extra, uint32_t flags = 0) {
  return value << 16 | extra << 8 | flags;
}
inline unsigned CodeBits(uint32_t e) { return e & 0xff; }
inline unsigned ExtraBits(uint32_t e) { return (e >> 8) & 0xf; }
inline uint32_t Value(uint32_t e) { return (e >> 16) & 0x7fff; }

// Table sizes: a second-level table of depth d hangs under a complete subtree holding at
// least d + 1 codes, so all of them together take at most 3.2 entries per literal/length
// code (d <= 4) and 16 per distance code (d <= 7).
constexpr size_t kLitlenTableSize = (size_t{1} << kLitlenRoot) + 1024;
constexpr size_t kDistTableSize = (size_t{1} << kDistRoot) + 512;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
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
constexpr SymbolEntries kSymbols;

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
};

// Builds the decoding table of a prefix code from its code lengths. Like zlib, refuses an
// over-subscribed set and an incomplete one, except for the literal/length and distance
// codes a set holding one code of one bit, or (distances only) no code at all; what no
// code reaches decodes as kInvalid. Returns false on a refused set.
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

// A decoder whose bit buffer is a Word.
template <typename Word>
struct Decoder final : DeflateDecoder::Engine {
  static constexpr unsigned kWordBits = sizeof(Word) * 8;
  using BitReader = zip::BitReader<Word>;
  static Word LowBits(unsigned n) { return BitReader::LowBits(n); }

  enum Mode { kBlockStart, kStored, kCodes, kCopy, kEnded };
  enum Step { kRoomFull, kBlockDone, kFault };

  BitReader bits;
  Mode mode = kBlockStart;
  bool lastBlock = false;
  bool fixedTables = false;  // the tables hold the fixed codes
  size_t storedLeft = 0;
  unsigned copyLength = 0, copyDistance = 0;
  size_t windowLen = 0;
  uint32_t litlen[kLitlenTableSize];
  uint32_t dist[kDistTableSize];
  uint8_t window[kWindow];

  // Next block's header into the state. truncated: the input ended first (nothing taken).
  bool ReadBlockHeader(bool& truncated) {
    BitReader br = bits;
    br.Fill();
    if (br.left < 3) return !(truncated = true);
    const bool last = br.Take(1) != 0;
    const unsigned type = br.Take(2);
    if (type == 0) {
      // To the byte boundary: the bits left are whole bytes again, given back to the input.
      br.Drop(br.left & 7);
      br.in -= br.left / 8;
      br.buf = 0;
      br.left = 0;
      if (br.end - br.in < 4) return !(truncated = true);
      const unsigned length = br.in[0] | br.in[1] << 8;
      const unsigned complement = br.in[2] | br.in[3] << 8;
      if (length != (~complement & 0xffff)) return false;
      br.in += 4;
      storedLeft = length;
      mode = kStored;
    } else if (type == 1) {
      if (!fixedTables) {
        uint8_t lengths[288 + 32];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        BuildTable(lengths, 288, kSymbols.litlen, kLitlenRoot, litlen, kLitlenTableSize, false);
        BuildTable(lengths + 288, 32, kSymbols.dist, kDistRoot, dist, kDistTableSize, false);
        fixedTables = true;
      }
      mode = kCodes;
    } else if (type == 2) {
      if (!ReadDynamicTables(br, truncated)) return false;
      mode = kCodes;
    } else {
      return false;
    }
    lastBlock = last;
    bits = br;
    return true;
  }

  bool ReadDynamicTables(BitReader& br, bool& truncated) {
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
    fixedTables = false;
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
      const uint32_t e = dist[br.buf & LowBits(kCodeLengthRoot)];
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

  // Copies a match whose start lies before out (checked against what came before).
  bool CopyMatch(uint8_t* outStart, uint8_t*& out, unsigned distance, unsigned length) {
    const size_t here = static_cast<size_t>(out - outStart);
    if (distance > here + windowLen) return false;  // further back than the stream began
    if (distance > here) {
      const size_t back = distance - here;
      const size_t n = std::min<size_t>(length, back);
      std::memcpy(out, window + windowLen - back, n);
      out += n;
      length -= static_cast<unsigned>(n);
    }
    const uint8_t* from = out - distance;
    while (length--) *out++ = *from++;
    return true;
  }

  // 16 bytes from before to, read whole before they are written.
  static void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
  }

  // The fast loop: runs while every fill has a whole word of input and the room takes the
  // longest step (a match, written in whole words) with some to spare. Each step starts
  // with a full buffer and the entry of its first code, looked up from bits that were
  // counted; a match looks up the next one before it is copied.
  Step FastCodes(uint8_t* outStart, uint8_t*& outRef, uint8_t* outEnd) {
    constexpr size_t kOutMargin = 258 + 64;
    constexpr size_t kInMargin = 8 * sizeof(Word);
    if (outEnd - outRef < static_cast<ptrdiff_t>(kOutMargin) ||
        bits.end - bits.in < static_cast<ptrdiff_t>(kInMargin))
      return kRoomFull;
    uint8_t* out = outRef;
    uint8_t* const outFastEnd = outEnd - kOutMargin;
    BitReader br = bits;
    const uint8_t* const inFastEnd = br.end - kInMargin;
    const uint32_t* const lit = litlen;
    const uint32_t* const dis = dist;
    Step step = kRoomFull;
    br.FillFast();
    uint32_t e = lit[br.buf & LowBits(kLitlenRoot)];
    while (out < outFastEnd && br.in < inFastEnd) {
      if ((int32_t)e < 0) {
        // A run of literals: after a fill every lookup of two codes (four on 64 bits)
        // reads the input's own bits; each is taken only when its bits were counted. The
        // entry looked up last is kept through the fill when its code lay within the bits
        // counted: it then stands for the same code, and the next step need not wait for
        // the lookup to be made again.
        br.Drop(CodeBits(e));
        *out++ = static_cast<uint8_t>(e >> 16);
        e = lit[br.buf & LowBits(kLitlenRoot)];
        if ((int32_t)e < 0 && CodeBits(e) <= br.left) {
          br.Drop(CodeBits(e));
          *out++ = static_cast<uint8_t>(e >> 16);
          e = lit[br.buf & LowBits(kLitlenRoot)];
          if (kWordBits == 64 && (int32_t)e < 0 && CodeBits(e) <= br.left) {
            br.Drop(CodeBits(e));
            *out++ = static_cast<uint8_t>(e >> 16);
            e = lit[br.buf & LowBits(kLitlenRoot)];
            if ((int32_t)e < 0 && CodeBits(e) <= br.left) {
              br.Drop(CodeBits(e));
              *out++ = static_cast<uint8_t>(e >> 16);
              e = lit[br.buf & LowBits(kLitlenRoot)];
            }
          }
        }
        const bool whole = CodeBits(e) <= br.left;
        br.FillFast();
        if (!whole) e = lit[br.buf & LowBits(kLitlenRoot)];
        continue;
      }
      if (e & kSubtable) {
        br.Drop(kLitlenRoot);
        e = lit[Value(e) + (br.buf & LowBits(ExtraBits(e)))];
        if ((int32_t)e < 0) {
          br.Drop(CodeBits(e));
          *out++ = static_cast<uint8_t>(e >> 16);
          br.FillFast();
          e = lit[br.buf & LowBits(kLitlenRoot)];
          continue;
        }
      }
      if (e & (kEndOfBlock | kInvalid)) {
        if (e & kInvalid) {
          step = kFault;
          break;
        }
        br.Drop(CodeBits(e));
        step = kBlockDone;
        break;
      }
      // A length (at most 20 bits of the fill), then its distance.
      unsigned length = Value(e);
      if (ExtraBits(e)) {
        length += static_cast<unsigned>((br.buf >> CodeBits(e)) & LowBits(ExtraBits(e)));
        br.Drop(CodeBits(e) + ExtraBits(e));
      } else {
        br.Drop(CodeBits(e));
      }
      // 32 bits hold a distance's code or its extra bits, not always both: fills where
      // the bits counted fall short.
      if (kWordBits < 64 && br.left < kMaxCodeBits) br.FillFast();
      uint32_t d = dis[br.buf & LowBits(kDistRoot)];
      if (d & kSubtable) {
        br.Drop(kDistRoot);
        d = dis[Value(d) + (br.buf & LowBits(ExtraBits(d)))];
      }
      if (d & kInvalid) {
        step = kFault;
        break;
      }
      br.Drop(CodeBits(d));
      if (kWordBits < 64 && br.left < ExtraBits(d)) br.FillFast();
      const unsigned distance = Value(d) + br.Take(ExtraBits(d));
      br.FillFast();
      e = lit[br.buf & LowBits(kLitlenRoot)];
      if (distance > static_cast<size_t>(out - outStart)) {
        if (!CopyMatch(outStart, out, distance, length)) {
          step = kFault;
          break;
        }
        continue;
      }
      const uint8_t* from = out - distance;
      uint8_t* const stop = out + length;
      if (distance >= 16) {
        // 16 bytes at a time (SSE2 moves where the build has them), each read from bytes
        // written before it; two cover nearly every match. The last may reach past the
        // match into the room, to be overwritten by what follows.
        Copy16(out, from);
        Copy16(out + 16, from + 16);
        if (length > 32) {
          out += 32;
          from += 32;
          do {
            Copy16(out, from);
            out += 16;
            from += 16;
          } while (out < stop);
        }
      } else if (distance >= 8) {
        // Whole words, each read from bytes written before it; the last may reach past
        // the match into the room, to be overwritten by what follows.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        if (length > 16) {
          out += 16;
          from += 16;
          do {
            std::memcpy(out, from, 8);
            out += 8;
            from += 8;
          } while (out < stop);
        }
      } else if (distance == 1) {
        const uint64_t v = 0x0101010101010101ull * *from;
        do {
          std::memcpy(out, &v, 8);
          out += 8;
        } while (out < stop);
      } else {
        do *out++ = *from++;
        while (out < stop);
      }
      out = stop;
    }
    bits = br;
    outRef = out;
    return step;
  }

  // The table entry of the next code (its subtable's, the root bits dropped, where it has
  // one); false when the bits held end within the code.
  static bool CheckedEntry(const uint32_t* table, unsigned root, BitReader& br, uint32_t& e) {
    e = table[br.buf & LowBits(root)];
    if (e & kSubtable) {
      if (br.left < root) return false;
      const uint32_t sub = table[Value(e) + ((br.buf >> root) & LowBits(ExtraBits(e)))];
      if (root + CodeBits(sub) > br.left) return false;
      br.Drop(root);
      e = sub;
    }
    return CodeBits(e) <= br.left;
  }

  // Symbol by symbol, every fill and write checked. Stops when a symbol needs room that is
  // not there (leaving it to be decoded again), at the block's end, or on a fault.
  Step CheckedCodes(uint8_t* outStart, uint8_t*& out, uint8_t* outEnd) {
    for (;;) {
      const Step fast = FastCodes(outStart, out, outEnd);
      if (fast != kRoomFull) return fast;
      BitReader br = bits;
      // The input ending within a symbol is a fault unless the room is full: then it shows
      // at the next call, which has room.
      const Step truncated = out == outEnd ? kRoomFull : kFault;
      br.Fill();
      uint32_t e;
      if (!CheckedEntry(litlen, kLitlenRoot, br, e)) return truncated;
      if (e & kInvalid) return kFault;
      if ((int32_t)e < 0) {
        if (out == outEnd) return kRoomFull;
        br.Drop(CodeBits(e));
        *out++ = static_cast<uint8_t>(e >> 16);
        bits = br;
        continue;
      }
      br.Drop(CodeBits(e));
      if (e & kEndOfBlock) {
        bits = br;
        return kBlockDone;
      }
      br.Fill();
      if (ExtraBits(e) > br.left) return truncated;
      const unsigned length = Value(e) + br.Take(ExtraBits(e));
      br.Fill();
      if (!CheckedEntry(dist, kDistRoot, br, e)) return truncated;
      if (e & kInvalid) return kFault;
      br.Drop(CodeBits(e));
      br.Fill();
      if (ExtraBits(e) > br.left) return truncated;
      const unsigned distance = Value(e) + br.Take(ExtraBits(e));
      if (out == outEnd) return kRoomFull;
      const unsigned n =
          static_cast<unsigned>(std::min<size_t>(length, static_cast<size_t>(outEnd - out)));
      if (!CopyMatch(outStart, out, distance, n)) return kFault;
      bits = br;
      if (n < length) {
        copyLength = length - n;
        copyDistance = distance;
        mode = kCopy;
        return kRoomFull;
      }
    }
  }

  // Keeps the last 32 KiB of everything that came out, for the matches of later calls.
  void Remember(const uint8_t* outStart, size_t produced) {
    if (produced >= kWindow) {
      std::memcpy(window, outStart + produced - kWindow, kWindow);
      windowLen = kWindow;
      return;
    }
    const size_t keep = std::min(windowLen, kWindow - produced);
    std::memmove(window, window + windowLen - keep, keep);
    std::memcpy(window + keep, outStart, produced);
    windowLen = keep + produced;
  }

  bool Decode(char* outChars, size_t room, size_t& produced) override {
    Decoder& s = *this;
    auto* const outStart = reinterpret_cast<uint8_t*>(outChars);
    uint8_t* out = outStart;
    uint8_t* const outEnd = outStart + room;
    bool sound = true;
    // An empty room is left alone, as zlib leaves it.
    while (room && sound) {
      if (s.mode == kEnded) break;
      if (s.mode == kBlockStart) {
        if (s.lastBlock) {
          s.mode = kEnded;
          break;
        }
        bool truncated = false;
        if (!s.ReadBlockHeader(truncated)) {
          sound = truncated && out == outEnd;
          break;
        }
      } else if (s.mode == kStored) {
        const size_t n = std::min({s.storedLeft, static_cast<size_t>(outEnd - out),
                                   static_cast<size_t>(s.bits.end - s.bits.in)});
        std::memcpy(out, s.bits.in, n);
        out += n;
        s.bits.in += n;
        s.storedLeft -= n;
        if (s.storedLeft == 0)
          s.mode = kBlockStart;
        else if (out != outEnd)
          sound = false;  // the input ends inside the block
        else
          break;
      } else if (s.mode == kCopy) {
        if (out == outEnd) break;
        const unsigned n = static_cast<unsigned>(
            std::min<size_t>(s.copyLength, static_cast<size_t>(outEnd - out)));
        if (!s.CopyMatch(outStart, out, s.copyDistance, n)) {
          sound = false;
          break;
        }
        s.copyLength -= n;
        if (s.copyLength == 0) s.mode = kCodes;
      } else {
        const Step step = s.CheckedCodes(outStart, out, outEnd);
        if (step == kFault)
          sound = false;
        else if (step == kBlockDone)
          s.mode = kBlockStart;
        else if (s.mode == kCodes)
          break;
      }
    }
    produced = static_cast<size_t>(out - outStart);
    if (produced && s.mode != kEnded) s.Remember(outStart, produced);
    return sound;
  }

  bool ended() const override { return mode == kEnded; }

  explicit Decoder(std::string_view compressed) {
    bits.in = reinterpret_cast<const uint8_t*>(compressed.data());
    bits.end = bits.in + compressed.size();
  }
};

}  // namespace

DeflateDecoder::DeflateDecoder(std::string_view compressed)
    : engine_(std::make_unique<Decoder<size_t>>(compressed)) {}

DeflateDecoder::DeflateDecoder(std::string_view compressed, NarrowBuffer)
    : engine_(std::make_unique<Decoder<uint32_t>>(compressed)) {}

DeflateDecoder::~DeflateDecoder() = default;
DeflateDecoder::Engine::~Engine() = default;

}  // namespace quillet::engine::zip
