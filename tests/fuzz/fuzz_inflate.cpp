// The deflate decoder on any bytes, with a 64-bit and with a 32-bit bit buffer, and the
// inflate on several threads in small chunks, held to zlib's raw inflate call by call:
// the same bytes out, the same refusals at the same call, the same end. The first byte
// picks the sizes of the rooms the output goes into, and the chunks' size.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/zip/deflate_decoder.h"
#include "fuzz/fuzz_support.h"
#include "support/inflate_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<std::vector<size_t>> kRooms = {
      {1u << 20},           {1}, {7, 300, 1, 4096}, {32767}, {32769, 5},
      {548, 549, 2, 65536}, {3}, {257, 258, 259},
  };
  const std::vector<size_t>& rooms = kRooms[data[0] % kRooms.size()];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  // Small inputs can expand a thousandfold: the first 256 KiB are compared.
  constexpr size_t kLimit = 256 * 1024;
  using quillet::testing::TraceInflate;
  const auto ours = TraceInflate<quillet::engine::zip::DeflateDecoder>(stream, rooms, kLimit);
  const auto zlib = TraceInflate<quillet::testing::ZlibRawInflater>(stream, rooms, kLimit);
  QUILLET_FUZZ_CHECK(ours == zlib);
  // The Windows build's 32-bit bit buffer takes other paths through the fast loop.
  QUILLET_FUZZ_CHECK(TraceInflate<quillet::testing::NarrowDeflateDecoder>(stream, rooms, kLimit) ==
                     zlib);
  using quillet::testing::ChunkedInflater;
  QUILLET_FUZZ_CHECK((data[0] & 0x80 ? TraceInflate<ChunkedInflater<64, 4>>(stream, rooms, kLimit)
                                     : TraceInflate<ChunkedInflater<300, 3>>(stream, rooms, kLimit)) ==
                     zlib);
  return 0;
}
