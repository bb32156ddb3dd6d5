// zlib's raw inflate behind the decoder's calls, and the record of a decoding call by
// call, so that the decoder can be held to zlib on any stream and any room sizes.
#pragma once

#include <zlib.h>

#include "engine/zip/deflate_decoder.h"
#include "engine/zip/parallel_inflate.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::testing {

// Each call feeds zlib until the room is full, the stream has ended, or no progress is
// possible (the data ends before the stream does): false then, or on damaged data.
class ZlibRawInflater {
 public:
  explicit ZlibRawInflater(std::string_view compressed) : input_(compressed) {
    inflateInit2(&z_, -MAX_WBITS);
  }
  ~ZlibRawInflater() { inflateEnd(&z_); }
  ZlibRawInflater(const ZlibRawInflater&) = delete;
  ZlibRawInflater& operator=(const ZlibRawInflater&) = delete;

  bool Decode(char* out, size_t room, size_t& produced) {
    produced = 0;
    while (produced < room && !ended_) {
      if (z_.avail_in == 0 && fed_ < input_.size()) {
        const size_t n = std::min<size_t>(input_.size() - fed_, 1u << 30);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + fed_));
        z_.avail_in = static_cast<uInt>(n);
        fed_ += n;
      }
      const uInt want = static_cast<uInt>(std::min<size_t>(room - produced, 1u << 30));
      z_.next_out = reinterpret_cast<Bytef*>(out + produced);
      z_.avail_out = want;
      const uInt inBefore = z_.avail_in;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const uInt made = want - z_.avail_out;
      produced += made;
      if (rc == Z_STREAM_END)
        ended_ = true;
      else if (rc != Z_OK || (made == 0 && inBefore == z_.avail_in))
        return false;
    }
    return true;
  }
  bool ended() const { return ended_; }

 private:
  z_stream z_{};
  std::string_view input_;
  size_t fed_ = 0;
  bool ended_ = false;
};

// The decoder with the bit buffer of the Windows build (32 bits), on any machine.
struct NarrowDeflateDecoder : engine::zip::DeflateDecoder {
  explicit NarrowDeflateDecoder(std::string_view compressed)
      : DeflateDecoder(compressed, DeflateDecoder::NarrowBuffer()) {}
};

// Inflate on several threads behind the decoder's calls, in chunks of Chunk compressed
// bytes; takenOver counts the chunks taken over from other threads, over all decodings.
template <size_t Chunk, int Threads = 8>
struct ChunkedInflater {
  static inline size_t takenOver = 0;
  explicit ChunkedInflater(std::string_view compressed)
      : inflater(compressed, engine::zip::ParallelInflateSettings{Chunk, Threads, 16}) {}
  ~ChunkedInflater() { takenOver += inflater.chunksTakenOver(); }
  bool Decode(char* out, size_t room, size_t& produced) {
    return inflater.Inflate(out, room, produced);
  }
  bool ended() const { return inflater.ended(); }
  engine::zip::ParallelInflater inflater;
};

// What a decoding gave, call by call: whether each call was sound, how much it produced,
// whether the stream had ended after it, and every byte that came out.
struct InflateTrace {
  std::vector<bool> sound;
  std::vector<size_t> produced;
  std::vector<bool> ended;
  std::string out;
  bool operator==(const InflateTrace& o) const {
    return sound == o.sound && produced == o.produced && ended == o.ended && out == o.out;
  }
};

// Decodes with rooms of the sizes given, in turn (cycled), each room a buffer of its own
// size (so that a write past it shows under AddressSanitizer), until a fault, the end,
// a call that produced nothing, or limit bytes.
template <typename Decoder>
InflateTrace TraceInflate(std::string_view compressed, const std::vector<size_t>& rooms,
                          size_t limit) {
  Decoder decoder(compressed);
  InflateTrace trace;
  for (size_t call = 0; trace.out.size() < limit && call < (size_t{1} << 21); ++call) {
    const size_t room = rooms[call % rooms.size()];
    std::unique_ptr<char[]> buffer(new char[room ? room : 1]);
    size_t produced = 0;
    const bool sound = decoder.Decode(buffer.get(), room, produced);
    trace.sound.push_back(sound);
    trace.produced.push_back(produced);
    trace.ended.push_back(decoder.ended());
    trace.out.append(buffer.get(), produced);
    if (!sound || decoder.ended() || (room && produced == 0)) break;
  }
  return trace;
}

// zlib's raw deflate of data; with flushEvery, a sync flush (an empty stored block) after
// every that many bytes. A lower memLevel makes smaller blocks (2 ^ (memLevel + 6)
// symbols at most).
inline std::string ZlibDeflate(const std::string& data, int level, int strategy,
                               size_t flushEvery = 0, int memLevel = 8) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memLevel, strategy);
  // Every flush ends a block: room for a block's overhead per flush.
  std::string out(
      deflateBound(&z, data.size()) + 64 + (flushEvery ? data.size() / flushEvery * 400 : 0), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  do {
    const size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    deflate(&z, at == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
  } while (at < data.size());
  if (z.avail_out == 0) out.clear();  // cannot happen with the room above; fails the checks
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() % alphabet);
  return s;
}

inline std::string SheetXml(size_t rows) {
  std::mt19937 random(7);
  std::string s = "<sheetData>";
  for (size_t r = 1; r <= rows; ++r) {
    s += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'J'; ++c)
      s += std::string("<c r=\"") + c + std::to_string(r) + "\" t=\"s\"><v>" +
           std::to_string(random() % 5000) + "</v></c>";
    s += "</row>";
  }
  return s + "</sheetData>";
}

// Runs of one byte and of short periods (matches closer than a word), then text that
// repeats from far back.
inline std::string RunsAndRepeats() {
  std::string s(70000, 'a');
  for (int period = 2; period < 9; ++period)
    for (int i = 0; i < 5000; ++i) s += static_cast<char>('0' + i % period);
  // Matches that overlap themselves across whole 16-byte steps.
  for (int period : {15, 16, 17, 24, 31, 32, 33})
    for (int i = 0; i < 5000; ++i) s += static_cast<char>('A' + i % period);
  const std::string far = RandomBytes(30000, 3, 16);
  return s + far + "----" + far;
}

// Literals and match distances drawn with halving odds, so that their codes reach the
// longest lengths (up to 15 bits) and need second-level tables.
inline std::string SkewedCodes() {
  static const unsigned kDistance[] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  std::mt19937 random(13);
  auto halving = [&](unsigned most) {
    unsigned k = 0;
    while (k + 1 < most && (random() & 1)) ++k;
    return k;
  };
  std::string s = RandomBytes(30000, 17);
  while (s.size() < 400000) {
    if (random() % 3 == 0) {
      const size_t from = s.size() - kDistance[halving(30)];
      for (int i = 0; i < 24; ++i) s += s[from + i];
    } else {
      for (int i = 0; i < 8; ++i) s += static_cast<char>(halving(40) * 5);
    }
  }
  return s;
}

// What the comparisons with zlib decode: empty and one-byte data, random bytes, a small
// alphabet, sheet XML, runs and far repeats, codes of every length.
inline std::vector<std::pair<std::string, std::string>> SampleInputs() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"random", RandomBytes(100000, 1)},
      {"small alphabet", RandomBytes(50000, 2, 5)},
      {"sheet xml", SheetXml(3000)},
      {"runs and repeats", RunsAndRepeats()},
      {"skewed codes", SkewedCodes()},
  };
}

// zlib's settings they are deflated with: stored blocks (with flushes between them), every
// level and strategy, and flushes in the middle of compressed data.
struct DeflateSetting {
  int level, strategy;
  size_t flushEvery;
};
inline std::vector<DeflateSetting> DeflateSettings() {
  std::vector<DeflateSetting> settings = {{0, Z_DEFAULT_STRATEGY, 0},
                                          {0, Z_DEFAULT_STRATEGY, 10000}};
  for (int level : {1, 6, 9})
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
      settings.push_back({level, strategy, 0});
  settings.push_back({6, Z_DEFAULT_STRATEGY, 777});
  settings.push_back({1, Z_FIXED, 4096});
  return settings;
}

// Room patterns, each cycled through a decoding: the whole at once, one byte, sizes
// around the fast loop's margins, around the window, and seeded random sizes.
inline std::vector<std::vector<size_t>> RoomPatterns(size_t whole) {
  std::mt19937 random(11);
  std::vector<size_t> mixed;
  for (int i = 0; i < 64; ++i) mixed.push_back(1 + random() % (i % 2 ? 700 : 70000));
  return {{whole + 1}, {1},  {7, 300, 1, 65536, 548, 549, 2}, {32767}, {32769, 5},
          {1u << 20},  mixed};
}

// Fixed-code blocks written bit by bit: literals and matches at any distance, which zlib's
// compressor never reaches (it stops 262 bytes short of the window).
class FixedBlockWriter {
 public:
  void Bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, unsigned n) {  // Huffman codes go highest bit first
    for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
  }
  void Start(bool last) {
    Bits(last, 1);
    Bits(1, 2);
  }
  void Symbol(unsigned s) {
    if (s < 144)
      Code(0x30 + s, 8);
    else if (s < 256)
      Code(0x190 + s - 144, 9);
    else if (s < 280)
      Code(s - 256, 7);
    else
      Code(0xc0 + s - 280, 8);
  }
  void Literal(uint8_t c) { Symbol(c); }
  void Match(unsigned length, unsigned distance) {
    static const unsigned base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    unsigned s = 28;
    while (base[s] > length) --s;
    Symbol(257 + s);
    const unsigned extra = s < 8 || s == 28 ? 0 : (s - 4) / 4;
    Bits(length - base[s], extra);
    unsigned d = 0, dbase = 1;
    for (;; ++d) {
      const unsigned dextra = d < 4 ? 0 : (d - 2) / 2;
      if (distance < dbase + (1u << dextra)) {
        Code(d, 5);
        Bits(distance - dbase, dextra);
        break;
      }
      dbase += 1u << dextra;
    }
  }
  void End() { Symbol(256); }
  std::string Finish() {
    if (used_) bytes_ += static_cast<char>(pending_);
    return bytes_;
  }

 private:
  void Bit(unsigned b) {
    pending_ |= b << used_;
    if (++used_ == 8) {
      bytes_ += static_cast<char>(pending_);
      pending_ = used_ = 0;
    }
  }
  std::string bytes_;
  unsigned pending_ = 0, used_ = 0;
};

// Small streams of every kind of block, two blocks in one stream, a fixed code that
// stands for nothing, and dynamic headers without a code length code: what damage and
// cuts are made to.
inline std::vector<std::string> SmallStreamsOfEveryKind() {
  const std::string text = SheetXml(4).substr(0, 400) + std::string(40, 'z');
  std::vector<std::string> streams = {
      ZlibDeflate(text, 9, Z_DEFAULT_STRATEGY), ZlibDeflate(text, 1, Z_FIXED),
      ZlibDeflate(text, 0, Z_DEFAULT_STRATEGY), ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY, 200)};
  FixedBlockWriter w;
  w.Start(false);
  w.Literal('q');
  w.Symbol(286);  // a fixed code that stands for nothing
  w.End();
  streams.push_back(w.Finish());
  // A literal, then a dynamic block whose code length code has no code at all, cut
  // short or followed by enough zero bits for every length it declares.
  for (size_t zeros : {0, 40}) {
    FixedBlockWriter v;
    v.Start(false);
    v.Literal('a');
    v.End();
    v.Bits(1, 1);
    v.Bits(2, 2);
    v.Bits(0, 14 + 12);
    streams.push_back(v.Finish() + std::string(zeros, '\0'));
  }
  return streams;
}

}  // namespace quillet::testing
