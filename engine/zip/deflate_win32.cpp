// zlib's CRC-32, which Debian also ships for the mingw build (deflate itself is in
// deflate_raw.cpp).
#include <zlib.h>

#include <algorithm>

#include "engine/zip/deflate.h"

namespace quillet::engine::zip {

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  uLong value = crc;
  for (size_t done = 0; done < size;) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    value = crc32(value, reinterpret_cast<const Bytef*>(data + done), n);
    done += n;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace quillet::engine::zip
