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
  // Decoding that takes up at a block's start, bit `bit` of compressed (counted from the
  // first byte's lowest bit), window holding what the stream gave before it (its last
  // 32 KiB are kept).
  struct Resume {
    uint64_t bit;
    std::string_view window;
  };
  DeflateDecoder(std::string_view compressed, const Resume& at);
  DeflateDecoder(std::string_view compressed, const Resume& at, NarrowBuffer);
  // A decoder in the same state, going on from where this one is.
  std::unique_ptr<DeflateDecoder> Clone() const;
  ~DeflateDecoder();
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  // Decodes up to room bytes into out; false when the data is damaged or ends before the
  // stream does. produced tells how many bytes came out; fewer than room only once the
  // stream has ended (or on a fault). The bytes of out past produced may be overwritten.
  bool Decode(char* out, size_t room, size_t& produced) {
    return engine_->Decode(out, room, produced);
  }
  // What a call does after its room is full (block ends, headers, the codes of the next
  // symbol), with no room at all: false on a fault met there.
  bool LookAhead() { return engine_->LookAhead(); }
  // The stream's last block has been decoded.
  bool ended() const { return engine_->ended(); }
  // Decoding stops before a block that starts at or after that bit: calls then give
  // nothing, with stopped() true, until this is called again.
  void StopAtBlockFrom(uint64_t bit) { engine_->StopAtBlockFrom(bit); }
  bool stopped() const { return engine_->stopped(); }
  // The bit of compressed where decoding goes on (where the next block starts, once
  // stopped).
  uint64_t position() const { return engine_->position(); }

  struct Engine {
    virtual ~Engine();
    virtual bool Decode(char* out, size_t room, size_t& produced) = 0;
    virtual bool LookAhead() = 0;
    virtual bool ended() const = 0;
    virtual void StopAtBlockFrom(uint64_t bit) = 0;
    virtual bool stopped() const = 0;
    virtual uint64_t position() const = 0;
    virtual std::unique_ptr<Engine> Clone() const = 0;
  };

 private:
  explicit DeflateDecoder(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace quillet::engine::zip
