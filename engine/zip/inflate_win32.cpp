// zlib's inflater (Debian ships zlib for the mingw build); the CRC-32 taken of each
// piece that comes out.
#include <zlib.h>

#include <algorithm>

#include "engine/zip/deflate.h"
#include "engine/zip/inflate.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

struct RawInflater::State {
  z_stream z{};
  std::string_view input;
  size_t fed = 0;  // of input, handed to the inflater
  uint32_t crc = 0;
};

RawInflater::RawInflater(std::string_view compressed) : state_(new State) {
  if (inflateInit2(&state_->z, -MAX_WBITS) != Z_OK) {
    delete state_;
    throw ZipError("zlib initialisation failed");
  }
  state_->input = compressed;
}

RawInflater::~RawInflater() {
  inflateEnd(&state_->z);
  delete state_;
}

uint32_t RawInflater::crc() const { return state_->crc; }

bool RawInflater::Inflate(char* out, size_t room, size_t& produced) {
  z_stream& z = state_->z;
  produced = 0;
  while (produced < room && !ended_) {
    if (z.avail_in == 0 && state_->fed < state_->input.size()) {
      const size_t n = std::min<size_t>(state_->input.size() - state_->fed, 1u << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(state_->input.data() + state_->fed));
      z.avail_in = static_cast<uInt>(n);
      state_->fed += n;
    }
    const uInt want = static_cast<uInt>(std::min<size_t>(room - produced, 1u << 30));
    z.next_out = reinterpret_cast<Bytef*>(out + produced);
    z.avail_out = want;
    const uInt inBefore = z.avail_in;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const uInt made = want - z.avail_out;
    state_->crc = Crc32(state_->crc, out + produced, made);
    produced += made;
    if (rc == Z_STREAM_END) ended_ = true;
    else if (rc != Z_OK || (made == 0 && inBefore == z.avail_in)) return false;
  }
  return true;
}

}  // namespace quillet::engine::zip
