// The byte and tag searches against std::string_view::find and a byte loop. The first
// bytes choose what is searched for and from where; the rest is the text, in a buffer of
// its own size so that a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/bytes/find_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillet::engine::bytes::FindByte;
  using quillet::engine::bytes::FindBytes;
  using quillet::engine::bytes::FindEitherByte;
  if (size < 4) return 0;
  const char a = static_cast<char>(data[0]), b = static_cast<char>(data[1]);
  const size_t needleSize = data[2] % 16;
  const size_t rest = size - 3;
  const size_t from = rest ? data[3] % (rest + 2) : 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, rest);
  const std::string needle(text.substr(rest ? from % rest : 0, needleSize));

  size_t either = std::string_view::npos, one = std::string_view::npos;
  for (size_t i = from; i < text.size(); ++i) {
    if (one == std::string_view::npos && text[i] == a) one = i;
    if (either == std::string_view::npos && (text[i] == a || text[i] == b)) either = i;
  }
  if (FindByte(text, from, a) != one) std::abort();
  if (FindEitherByte(text, from, a, b) != either) std::abort();
  // The needles are pieces of the text, so that they are found often.
  if (FindBytes(text, needle) != text.find(needle)) std::abort();
  if (rest > needleSize) {
    const std::string_view tail = text.substr(rest - needleSize);
    if (FindBytes(text.substr(0, rest - 1), tail) != text.substr(0, rest - 1).find(tail)) std::abort();
  }
  return 0;
}
