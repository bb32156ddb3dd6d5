// A streaming decoder of raw deflate data (no zlib or gzip wrapper) held whole in
// memory. Output goes straight into the caller's room; the last 32 KiB of what came out
// is kept between calls for matches that reach back before the room. Huffman codes are
// decoded through tables indexed by the next bits of a machine-word bit buffer; a fast
// loop runs while both buffers are far from their ends, a checked loop near them.
//
// It accepts exactly the streams zlib's raw inflate accepts and reports the faults at the
// same call: work that needs no output room (block ends, block headers, the codes of the
// next symbol) goes on after the room is full, and the data ending there shows at the
// next call, as it does with zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillet::engine::zip {

class DeflateDecoder {
 public:
  // compressed must outlive the decoder.
  explicit DeflateDecoder(std::string_view compressed);
  // With a 32-bit bit buffer whatever the machine word, as the Windows build decodes;
  // for tests of that build's paths on any machine.
  struct NarrowBuffer {};
  DeflateDecoder(std::string_view compressed, NarrowBuffer);
  ~DeflateDecoder();
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  // Decodes up to room bytes into out; false when the data is damaged or ends before the
  // stream does. produced tells how many bytes came out; fewer than room only once the
  // stream has ended (or on a fault). The bytes of out past produced may be overwritten.
  bool Decode(char* out, size_t room, size_t& produced) {
    return engine_->Decode(out, room, produced);
  }
  // The stream's last block has been decoded.
  bool ended() const { return engine_->ended(); }

  struct Engine {
    virtual ~Engine();
    virtual bool Decode(char* out, size_t room, size_t& produced) = 0;
    virtual bool ended() const = 0;
  };

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace quillet::engine::zip
