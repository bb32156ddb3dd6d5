// zlib, which Debian also ships for the mingw build.
#include <zlib.h>

#include <algorithm>

#include "engine/zip/deflate.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

std::string DeflateRaw(std::string_view data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ZipError("zlib initialisation failed");
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw ZipError("deflate failed");
  return out;
}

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
