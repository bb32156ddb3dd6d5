// Inflate on several threads against zlib, call by call: streams zlib writes at every
// level and strategy cut into small chunks, data full of false block starts, references
// reaching the whole window back across chunk starts, damaged and cut streams refused at
// the same call as zlib refuses them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/zip/parallel_inflate.h"
#include "tests/support/inflate_reference.h"

namespace quillet::engine::zip {
namespace {

using namespace quillet::testing;

template <typename Inflater>
void ExpectAsZlib(const std::string& compressed, const std::string& data, const std::string& what,
                  const std::vector<std::vector<size_t>>& patterns) {
  for (const auto& rooms : patterns) {
    const size_t limit = rooms.size() == 1 && rooms[0] == 1 ? 70000 : SIZE_MAX;
    const InflateTrace ours = TraceInflate<Inflater>(compressed, rooms, limit);
    const InflateTrace zlib = TraceInflate<ZlibRawInflater>(compressed, rooms, limit);
    ASSERT_TRUE(ours == zlib) << what << ", rooms of " << rooms[0] << " first, " << ours.out.size()
                              << " vs " << zlib.out.size() << " bytes, " << ours.sound.size()
                              << " vs " << zlib.sound.size() << " calls";
    if (limit == SIZE_MAX) {
      EXPECT_TRUE(ours.out == data) << what;
    }
  }
}

std::vector<std::vector<size_t>> SomeRooms(size_t whole) {
  const std::vector<std::vector<size_t>> all = RoomPatterns(whole);
  return {all[0], all[1], all[2], all.back()};
}

TEST(ParallelInflate, ReadsWhatZlibWritesAtEveryLevelAndStrategy) {
  using Small = ChunkedInflater<700>;
  using Larger = ChunkedInflater<4096, 3>;
  Small::takenOver = Larger::takenOver = 0;
  for (const auto& [name, data] : SampleInputs())
    for (const DeflateSetting& s : DeflateSettings())
      for (int memLevel : {8, 1}) {
        // memLevel 1: blocks of at most 128 symbols, many in every chunk.
        const std::string compressed = ZlibDeflate(data, s.level, s.strategy, s.flushEvery, memLevel);
        const std::string what = std::string(name) + " at level " + std::to_string(s.level) +
                                 ", strategy " + std::to_string(s.strategy) + ", flush " +
                                 std::to_string(s.flushEvery) + ", memLevel " + std::to_string(memLevel);
        ExpectAsZlib<Small>(compressed, data, what + ", chunks of 700", SomeRooms(data.size()));
        ExpectAsZlib<Larger>(compressed, data, what + ", chunks of 4096", {{data.size() + 1}, {65536}});
      }
  // Most chunks with a block start in them were decoded apart and taken over.
  EXPECT_GT(Small::takenOver, 3000u);
  EXPECT_GT(Larger::takenOver, 300u);
}

// Data whose bits look like block starts (stored random bytes, deflate streams deflated
// again), and matches reaching nearly the whole window back across chunk starts.
TEST(ParallelInflate, FalseBlockStartsAndFarMatchesReadAsZlibReadsThem) {
  using Small = ChunkedInflater<512>;
  using Larger = ChunkedInflater<2048, 5>;
  const std::string sheet = SheetXml(6000);
  std::string far = RandomBytes(32000, 21, 64);
  for (int i = 0; i < 5; ++i) far += far.substr(far.size() - 32000, 32000 - 37 * i) + RandomBytes(300, i);
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"stored random bytes", ZlibDeflate(RandomBytes(300000, 9), 0, Z_DEFAULT_STRATEGY)},
      {"a deflated sheet", ZlibDeflate(sheet, 6, Z_DEFAULT_STRATEGY, 0, 2)},
      {"a deflated sheet, stored", ZlibDeflate(ZlibDeflate(sheet, 6, Z_DEFAULT_STRATEGY), 0, Z_DEFAULT_STRATEGY)},
      {"far matches", far},
  };
  Small::takenOver = 0;
  for (const auto& [name, data] : inputs)
    for (int level : {1, 6, 9})
      for (int memLevel : {1, 4, 8}) {
        const std::string compressed = ZlibDeflate(data, level, Z_DEFAULT_STRATEGY, 0, memLevel);
        const std::string what = name + " at level " + std::to_string(level) + ", memLevel " +
                                 std::to_string(memLevel);
        ExpectAsZlib<Small>(compressed, data, what, {{data.size() + 1}, RoomPatterns(1).back()});
        ExpectAsZlib<Larger>(compressed, data, what, {{data.size() + 1}});
      }
  EXPECT_GT(Small::takenOver, 1000u);
}

// Dynamic blocks written bit by bit, with one set of code lengths (every literal 9 bits,
// lengths 5 and 6, distances 4 and 5), so that matches reach any distance, which zlib's
// compressor never does (it stops 262 bytes short of the window).
class DynamicBlockWriter {
 public:
  DynamicBlockWriter() {
    for (unsigned s = 0; s < 286; ++s) lengths_[s] = s < 256 ? 9 : s < 258 ? 5 : 6;
    for (unsigned s = 0; s < 30; ++s) lengths_[286 + s] = s < 2 ? 4 : 5;
    Canonical(lengths_, 286, codes_);
    Canonical(lengths_ + 286, 30, codes_ + 286);
  }
  void Start(bool last) {
    Bits(last, 1);
    Bits(2, 2);
    Bits(286 - 257, 5);
    Bits(30 - 1, 5);
    static const unsigned kOrder[12] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4};
    Bits(12 - 4, 4);
    for (unsigned s : kOrder) Bits(s == 4 || s == 5 || s == 6 || s == 9 ? 2 : 0, 3);
    // The code length code: 4, 5, 6 and 9 have the codes 00, 01, 10 and 11.
    for (unsigned s = 0; s < 316; ++s) Code(lengths_[s] == 4 ? 0 : lengths_[s] == 5 ? 1 : lengths_[s] == 6 ? 2 : 3, 2);
  }
  void Literal(uint8_t c) { Symbol(c); }
  void End() { Symbol(256); }
  void Match(unsigned length, unsigned distance) {
    static const unsigned kLength[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    unsigned s = 28;
    while (kLength[s] > length) --s;
    Symbol(257 + s);
    Bits(length - kLength[s], s < 8 || s == 28 ? 0 : (s - 4) / 4);
    unsigned d = 0, base = 1;
    for (;; ++d) {
      const unsigned extra = d < 4 ? 0 : (d - 2) / 2;
      if (distance < base + (1u << extra)) {
        Code(codes_[286 + d], lengths_[286 + d]);
        Bits(distance - base, extra);
        return;
      }
      base += 1u << extra;
    }
  }
  size_t bits() const { return bits_; }
  std::string Finish() const { return bytes_; }

 private:
  static void Canonical(const unsigned* lengths, unsigned n, unsigned* codes) {
    unsigned count[16] = {}, next[16] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    for (unsigned len = 1, code = 0; len < 16; ++len) next[len] = code = (code + count[len - 1] * (len > 1)) << 1;
    for (unsigned s = 0; s < n; ++s) codes[s] = next[lengths[s]]++;
  }
  void Symbol(unsigned s) { Code(codes_[s], lengths_[s]); }
  void Bit(unsigned b) {
    if (bits_ % 8 == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(bytes_.back() | b << (bits_ % 8));
    ++bits_;
  }
  void Bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, unsigned n) {
    for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
  }
  unsigned lengths_[316];
  unsigned codes_[316];
  std::string bytes_;
  size_t bits_ = 0;
};

// The inflater with chunks of `chunk` bytes, set before each decoding.
struct SizedChunks {
  static inline size_t chunk = 0;
  static inline size_t takenOver = 0;
  explicit SizedChunks(std::string_view compressed) : inflater(compressed, ParallelInflateSettings{chunk, 4, 16}) {}
  ~SizedChunks() { takenOver += inflater.chunksTakenOver(); }
  bool Decode(char* out, size_t room, size_t& produced) { return inflater.Inflate(out, room, produced); }
  bool ended() const { return inflater.ended(); }
  ParallelInflater inflater;
};

// A chunk whose first block starts with matches reaching the whole window back, or one
// byte before the stream's start (refused as zlib refuses it).
TEST(ParallelInflate, MatchesAtAChunksStartReachTheWholeWindowBackAndNoFurther) {
  SizedChunks::takenOver = 0;
  for (size_t before : {40000u, 32768u, 32767u})
    for (unsigned distance : {32768u, 1u}) {
      DynamicBlockWriter w;
      const std::string literals = RandomBytes(before, 3);
      w.Start(false);
      for (char c : literals) w.Literal(static_cast<uint8_t>(c));
      w.End();
      const size_t firstBlockBits = w.bits();
      w.Start(false);
      for (int i = 0; i < 200; ++i) {
        w.Match(258, distance);
        w.Literal(static_cast<uint8_t>(i));
      }
      w.End();
      w.Start(true);
      w.Match(100, distance);
      w.End();
      const std::string stream = w.Finish();
      // The second block starts within the second chunk.
      SizedChunks::chunk = firstBlockBits / 8 * 3 / 4;
      const std::string what = std::to_string(before) + " bytes before, distance " + std::to_string(distance);
      for (const auto& rooms : {std::vector<size_t>{1u << 20}, std::vector<size_t>{4096, 7}}) {
        const InflateTrace ours = TraceInflate<SizedChunks>(stream, rooms, SIZE_MAX);
        ASSERT_TRUE(ours == TraceInflate<ZlibRawInflater>(stream, rooms, SIZE_MAX)) << what;
        EXPECT_EQ(ours.sound.back(), distance <= before) << what;
      }
    }
  // The second block was decoded apart and taken over where its matches reach no further
  // than the bytes before it.
  EXPECT_GE(SizedChunks::takenOver, 10u) << SizedChunks::takenOver;
}

// Cut and damaged streams of many chunks: every call as zlib's, the fault at the same one.
TEST(ParallelInflate, RefusesDamagedAndCutStreamsAtTheSameCallAsZlib) {
  const std::string data = SheetXml(1500) + RunsAndRepeats().substr(0, 60000);
  const std::vector<std::string> streams = {ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY, 0, 1),
                                            ZlibDeflate(data, 1, Z_DEFAULT_STRATEGY, 3000, 3),
                                            ZlibDeflate(data, 9, Z_FIXED, 0, 2)};
  const std::vector<std::vector<size_t>> rooms = {{data.size() + 1}, {4096}, {1, 70000, 333}};
  size_t refused = 0, cases = 0;
  std::mt19937 random(5);
  for (const std::string& stream : streams) {
    std::vector<std::string> damaged;
    for (int i = 0; i < 40; ++i) damaged.push_back(stream.substr(0, random() % stream.size()));
    for (int i = 0; i < 80; ++i) {
      std::string d = stream;
      const size_t at = random() % d.size();
      d[at] = static_cast<char>(d[at] ^ (1 << (random() % 8)));
      if (i % 3 == 0) d[(at + 1 + random() % 4000) % d.size()] ^= static_cast<char>(0xff);
      damaged.push_back(d);
    }
    for (const std::string& d : damaged)
      for (const auto& r : rooms) {
        const InflateTrace ours = TraceInflate<ChunkedInflater<600>>(d, r, SIZE_MAX);
        ASSERT_TRUE(ours == TraceInflate<ZlibRawInflater>(d, r, SIZE_MAX))
            << "damaged case " << (&d - damaged.data()) << " of a stream of " << stream.size()
            << " bytes, rooms of " << r[0];
        ++cases;
        refused += !ours.sound.back();
      }
  }
  EXPECT_GT(refused, cases / 3);
}

}  // namespace
}  // namespace quillet::engine::zip
