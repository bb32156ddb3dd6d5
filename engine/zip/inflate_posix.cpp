// ISA-L's inflater, fed the whole compressed input at once (in pieces of at most 4 GiB,
// as its counts are 32 bits), its CRC-32 kept as for a gzip member without header.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>

#include "engine/zip/inflate.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

struct RawInflater::State {
  inflate_state isal;
  std::string_view input;
  size_t fed = 0;  // of input, handed to the inflater
};

RawInflater::RawInflater(std::string_view compressed) : state_(new State) {
  isal_inflate_init(&state_->isal);
  state_->isal.crc_flag = ISAL_GZIP_NO_HDR;
  state_->input = compressed;
}

RawInflater::~RawInflater() { delete state_; }

uint32_t RawInflater::crc() const { return state_->isal.crc; }

bool RawInflater::Inflate(char* out, size_t room, size_t& produced) {
  inflate_state& s = state_->isal;
  produced = 0;
  while (produced < room && !ended_) {
    if (s.avail_in == 0 && state_->fed < state_->input.size()) {
      const size_t n = std::min<size_t>(state_->input.size() - state_->fed, UINT32_MAX);
      s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(state_->input.data() + state_->fed));
      s.avail_in = static_cast<uint32_t>(n);
      state_->fed += n;
    }
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(room - produced, UINT32_MAX));
    s.next_out = reinterpret_cast<uint8_t*>(out + produced);
    s.avail_out = want;
    const uint32_t inBefore = s.avail_in;
    const int rc = isal_inflate(&s);
    if (rc != ISAL_DECOMP_OK) return false;
    const uint32_t made = want - s.avail_out;
    produced += made;
    if (s.block_state == ISAL_BLOCK_FINISH) ended_ = true;
    // Neither input taken nor output made: the data ends before the stream does.
    else if (made == 0 && inBefore == s.avail_in) return false;
  }
  return true;
}

}  // namespace quillet::engine::zip
