// libdeflate: about twice zlib's speed at level 1, with smaller output.
#include <libdeflate.h>

#include <memory>

#include "engine/zip/deflate.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

std::string DeflateRaw(std::string_view data, int level) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  if (!compressor) throw ZipError("the compressor could not be set up");
  std::string out(libdeflate_deflate_compress_bound(compressor.get(), data.size()), '\0');
  const size_t size =
      libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  if (size == 0 && !data.empty()) throw ZipError("deflate failed");
  out.resize(size);
  return out;
}

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

}  // namespace quillet::engine::zip
