// libdeflate's CRC-32 (deflate itself is in deflate_raw.cpp).
#include <libdeflate.h>

#include "engine/zip/deflate.h"

namespace quillet::engine::zip {

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace quillet::engine::zip
