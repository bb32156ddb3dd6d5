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
