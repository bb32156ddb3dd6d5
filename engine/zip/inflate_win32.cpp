// Our own streaming decoder (Debian has no mingw build of a fast inflater), the CRC-32
// taken of each piece that comes out.
#include <memory>

#include "engine/zip/deflate.h"
#include "engine/zip/deflate_decoder.h"
#include "engine/zip/inflate.h"

namespace quillet::engine::zip {

struct RawInflater::State {
  explicit State(std::string_view compressed) : decoder(compressed) {}
  DeflateDecoder decoder;
  uint32_t crc = 0;
};

RawInflater::RawInflater(std::string_view compressed) : state_(new State(compressed)) {}

RawInflater::~RawInflater() { delete state_; }

uint32_t RawInflater::crc() const { return state_->crc; }

bool RawInflater::Inflate(char* out, size_t room, size_t& produced) {
  const bool sound = state_->decoder.Decode(out, room, produced);
  state_->crc = Crc32(state_->crc, out, produced);
  ended_ = state_->decoder.ended();
  return sound;
}

}  // namespace quillet::engine::zip
