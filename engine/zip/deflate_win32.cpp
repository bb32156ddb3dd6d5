// zlib's CRC-32, which Debian also ships for the mingw build (deflate itself is in
// deflate_raw.cpp), with large pieces folded by carry-less multiplication where the
// processor has it.
#include <zlib.h>

#include <algorithm>

#include "engine/zip/crc32_fold.h"
#include "engine/zip/deflate.h"

namespace quillet::engine::zip {

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  uLong value = crc;
  size_t done = 0;
  // Most of a large piece folded (several times zlib's speed), the rest through zlib.
  if (size >= 256 && CanFoldCrc32()) {
    uint8_t folded[16];
    done = FoldCrc32(crc, data, size, folded);
    value = crc32(0xffffffffu, folded, sizeof folded);
  }
  while (done < size) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    value = crc32(value, reinterpret_cast<const Bytef*>(data + done), n);
    done += n;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace quillet::engine::zip
