// The deflate decoder as the Windows build runs it (a 32-bit bit buffer), held to zlib's
// raw inflate call by call: zlib's streams at every level and strategy, hand-made matches
// a whole window back, and damaged or cut streams.
#include <string>
#include <vector>

#include "engine/zip/deflate_decoder.h"
#include "platform_check.h"
#include "support/inflate_reference.h"

namespace {

using namespace quillet::testing;
using quillet::engine::zip::DeflateDecoder;

// Runs both decoders over the same stream with the same rooms and limit and compares the whole
// traces, not just the bytes. The output handed back is our decoder's, also when the traces
// differ.
bool SameAsZlib(const std::string& stream, const std::vector<size_t>& rooms, size_t limit,
                std::string* out = nullptr) {
  const InflateTrace ours = TraceInflate<DeflateDecoder>(stream, rooms, limit);
  if (out) *out = ours.out;
  return ours == TraceInflate<ZlibRawInflater>(stream, rooms, limit);
}

WTEST(InflateReadsWhatZlibWritesAsZlibDoes) {
  for (const auto& [name, data] : SampleInputs())
    for (const DeflateSetting& s : DeflateSettings()) {
      const std::string stream = ZlibDeflate(data, s.level, s.strategy, s.flushEvery);
      const std::string what = name + " at level " + std::to_string(s.level) + ", strategy " +
                               std::to_string(s.strategy);
      for (const auto& rooms : RoomPatterns(data.size())) {
        const bool oneByte = rooms.size() == 1 && rooms[0] == 1;
        std::string out;
        // The pattern of single bytes is stopped at 70000, so its output may be cut short. It is
        // held to zlib's trace alone, while the other patterns must also give back the data.
        WCHECK_MSG(SameAsZlib(stream, rooms, oneByte ? 70000 : SIZE_MAX, &out), what);
        if (!oneByte) WCHECK_MSG(out == data, what);
      }
    }
}

WTEST(InflateMatchesReachTheWholeWindowBack) {
  const std::string start = RandomBytes(32768, 5);
  // After 32768 literals, the first distance reaches the very first byte, the second reaches one
  // byte before it, and 1 repeats the last byte 258 times.
  for (unsigned distance : {32768u, 32769u, 1u}) {
    FixedBlockWriter w;
    w.Start(true);
    for (char c : start) w.Literal(static_cast<uint8_t>(c));
    w.Match(258, distance);
    w.End();
    for (const auto& rooms : RoomPatterns(start.size() + 258))
      WCHECK_MSG(SameAsZlib(w.Finish(), rooms, SIZE_MAX), std::to_string(distance));
  }
}

WTEST(InflateRefusesDamagedStreamsAsZlibDoes) {
  const std::vector<std::vector<size_t>> rooms = {{100000}, {1}, {3, 100}};
  for (const std::string& stream : SmallStreamsOfEveryKind()) {
    bool same = true;
    // Each position serves twice: the stream is cut before it, from the empty stream on, and then
    // kept whole with one bit of that byte flipped.
    for (size_t at = 0; at < stream.size(); ++at) {
      std::string flipped = stream;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
      for (const auto& r : rooms)
        same = same && SameAsZlib(stream.substr(0, at), r, SIZE_MAX) &&
               SameAsZlib(flipped, r, SIZE_MAX);
    }
    WCHECK_MSG(same, "a stream of " + std::to_string(stream.size()) + " bytes");
  }
}

}  // namespace
