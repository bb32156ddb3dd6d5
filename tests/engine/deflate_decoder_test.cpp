// The deflate decoder against zlib, with the machine word and with the Windows build's
// 32-bit bit buffer: every stream zlib writes, at every level and strategy, read with rooms
// of many sizes; hand-made blocks reaching the whole window back; damaged
// and cut streams refused at the same call as zlib refuses them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/zip/deflate_decoder.h"
#include "tests/support/inflate_reference.h"

namespace quillet::engine::zip {
namespace {

using namespace quillet::testing;

void ExpectAsZlib(const std::string& compressed, const std::string& data, const std::string& what) {
  for (const auto& rooms : RoomPatterns(data.size())) {
    // One-byte rooms on the first 70,000 bytes only: enough to cross the window.
    const size_t limit = rooms.size() == 1 && rooms[0] == 1 ? 70000 : SIZE_MAX;
    const InflateTrace ours = TraceInflate<DeflateDecoder>(compressed, rooms, limit);
    const InflateTrace zlib = TraceInflate<ZlibRawInflater>(compressed, rooms, limit);
    ASSERT_TRUE(TraceInflate<NarrowDeflateDecoder>(compressed, rooms, limit) == zlib)
        << what << ", 32-bit buffer";
    ASSERT_TRUE(ours == zlib) << what << ", rooms of " << rooms[0] << " first, " << ours.out.size()
                              << " vs " << zlib.out.size() << " bytes, " << ours.sound.size()
                              << " vs " << zlib.sound.size() << " calls";
    if (limit == SIZE_MAX) {
      EXPECT_TRUE(ours.out == data) << what;
      EXPECT_TRUE(ours.ended.back()) << what;
    }
  }
}

TEST(DeflateDecoder, ReadsWhatZlibWritesAtEveryLevelAndStrategy) {
  for (const auto& [name, data] : SampleInputs())
    for (const DeflateSetting& s : DeflateSettings())
      ExpectAsZlib(ZlibDeflate(data, s.level, s.strategy, s.flushEvery), data,
                   std::string(name) + " at level " + std::to_string(s.level) + ", strategy " +
                       std::to_string(s.strategy) + ", flush " + std::to_string(s.flushEvery));
}

TEST(DeflateDecoder, MatchesReachTheWholeWindowBackAndNoFurther) {
  const std::string start = RandomBytes(32768, 5);
  for (unsigned distance : {32768u, 32769u, 32767u, 1u}) {
    for (bool atStart : {false, true}) {
      // A match of `distance` after the 32,768 literals, or before any output at all.
      FixedBlockWriter w;
      w.Start(true);
      if (!atStart) {
        for (char c : start) w.Literal(static_cast<uint8_t>(c));
      }
      w.Match(258, distance);
      w.Match(3, distance);
      w.End();
      const std::string stream = w.Finish();
      std::string expected = atStart ? "" : start;
      const bool valid = !atStart && distance <= 32768;
      if (valid) {
        for (int i = 0; i < 261; ++i) expected += expected[expected.size() - distance];
      }
      for (const auto& rooms : RoomPatterns(expected.size())) {
        const InflateTrace ours = TraceInflate<DeflateDecoder>(stream, rooms, SIZE_MAX);
        ASSERT_TRUE(ours == TraceInflate<ZlibRawInflater>(stream, rooms, SIZE_MAX))
            << distance << " " << atStart;
        EXPECT_EQ(ours.sound.back(), valid) << distance << " " << atStart;
        if (valid) {
          EXPECT_TRUE(ours.out == expected) << distance;
        }
      }
    }
  }
}

TEST(DeflateDecoder, RefusesDamagedAndCutStreamsAtTheSameCallAsZlib) {
  const std::vector<std::string> streams = SmallStreamsOfEveryKind();
  const std::vector<std::vector<size_t>> rooms = {{100000}, {1}, {3, 100}, {447}, {40}};
  size_t refused = 0, cases = 0;
  for (const std::string& stream : streams) {
    std::vector<std::string> damaged;
    for (size_t cut = 0; cut < stream.size(); ++cut) damaged.push_back(stream.substr(0, cut));
    for (size_t at = 0; at < stream.size(); ++at)
      for (int mask : {0x01, 0x10, 0x80, 0xff}) {
        std::string d = stream;
        d[at] = static_cast<char>(d[at] ^ mask);
        damaged.push_back(d);
      }
    for (const std::string& d : damaged)
      for (const auto& r : rooms) {
        const InflateTrace ours = TraceInflate<DeflateDecoder>(d, r, SIZE_MAX);
        ASSERT_TRUE(ours == TraceInflate<ZlibRawInflater>(d, r, SIZE_MAX))
            << "stream of " << stream.size() << " bytes, damaged case " << (&d - damaged.data())
            << ", rooms of " << r[0];
        ASSERT_TRUE(ours == TraceInflate<NarrowDeflateDecoder>(d, r, SIZE_MAX)) << "32-bit buffer";
        ++cases;
        refused += !ours.sound.back();
      }
  }
  // Most damage is caught (the rest decodes to other bytes, as zlib decodes them).
  EXPECT_GT(refused, cases / 3);
}

TEST(DeflateDecoder, EndsWhereTheLastBlockEnds) {
  struct Case {
    const char* name;
    std::string stream;
    bool sound;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no bytes", "", false, ""},
      {"an empty fixed block", std::string("\x03\x00", 2), true, ""},
      {"bytes after the last block", std::string("\x03\x00garbage", 9), true, ""},
      {"an empty stored block, then a stored one",
       std::string("\x00\x00\x00\xff\xff\x01\x02\x00\xfd\xffhi", 12), true, "hi"},
      {"stored lengths that disagree", std::string("\x01\x02\x00\xfd\xfehi", 7), false, ""},
      {"a stored block cut short", std::string("\x01\x05\x00\xfa\xffhi", 7), false, "hi"},
      {"block type 3", std::string("\x07\x00", 2), false, ""},
  };
  for (const Case& c : cases)
    for (const auto& rooms : RoomPatterns(c.out.size())) {
      const InflateTrace ours = TraceInflate<DeflateDecoder>(c.stream, rooms, SIZE_MAX);
      ASSERT_TRUE(ours == TraceInflate<ZlibRawInflater>(c.stream, rooms, SIZE_MAX)) << c.name;
      ASSERT_TRUE(ours == TraceInflate<NarrowDeflateDecoder>(c.stream, rooms, SIZE_MAX)) << c.name;
      EXPECT_EQ(ours.sound.back(), c.sound) << c.name;
      EXPECT_EQ(ours.out, c.out) << c.name;
    }
  // A decoder that has ended gives nothing more, soundly.
  DeflateDecoder decoder(std::string_view("\x03\x00", 2));
  char byte;
  size_t produced = 1;
  EXPECT_TRUE(decoder.Decode(&byte, 1, produced));
  EXPECT_TRUE(decoder.ended());
  EXPECT_TRUE(decoder.Decode(&byte, 1, produced));
  EXPECT_EQ(produced, 0u);
}

// A decoder told to stop before the blocks from a bit on stops at the first block start
// there; one that takes up at that bit with the output's last 32 KiB as its window, or a
// copy of the stopped one, goes on to the same bytes as decoding without a stop.
TEST(DeflateDecoder, TakesUpWhereAnotherStoppedAtABlockStart) {
  const std::string data = SheetXml(4000) + RunsAndRepeats();
  for (const DeflateSetting& s : {DeflateSetting{6, Z_DEFAULT_STRATEGY, 0},
                                  DeflateSetting{1, Z_FIXED, 4096},
                                  DeflateSetting{0, Z_DEFAULT_STRATEGY, 10000}}) {
    const std::string stream = ZlibDeflate(data, s.level, s.strategy, s.flushEvery);
    for (bool narrow : {false, true}) {
      DeflateDecoder whole = narrow ? DeflateDecoder(stream, DeflateDecoder::NarrowBuffer())
                                    : DeflateDecoder(stream);
      std::string out;
      size_t stops = 0;
      for (uint64_t from = 0; !whole.ended(); from += 8 * 3001) {
        whole.StopAtBlockFrom(from);
        std::string piece(data.size() + 1, '\0');
        size_t produced = 0;
        ASSERT_TRUE(whole.Decode(piece.data(), piece.size(), produced));
        out.append(piece, 0, produced);
        if (whole.ended()) break;
        ASSERT_TRUE(whole.stopped());
        ASSERT_GE(whole.position(), from);
        // Nothing more until the stop moves.
        ASSERT_TRUE(whole.Decode(piece.data(), piece.size(), produced));
        ASSERT_EQ(produced, 0u);
        const DeflateDecoder::Resume at{whole.position(), out};
        DeflateDecoder resumed = narrow ? DeflateDecoder(stream, at, DeflateDecoder::NarrowBuffer())
                                        : DeflateDecoder(stream, at);
        std::unique_ptr<DeflateDecoder> copy = whole.Clone();
        copy->StopAtBlockFrom(UINT64_MAX);
        for (DeflateDecoder* d : {&resumed, copy.get()}) {
          std::string rest(data.size() + 1, '\0');
          ASSERT_TRUE(d->Decode(rest.data(), rest.size(), produced));
          ASSERT_TRUE(d->ended());
          ASSERT_TRUE(out + rest.substr(0, produced) == data) << s.level << " from bit " << from;
        }
        ++stops;
      }
      EXPECT_TRUE(out == data);
      EXPECT_GT(stops, 5u);
    }
  }
}

}  // namespace
}  // namespace quillet::engine::zip
