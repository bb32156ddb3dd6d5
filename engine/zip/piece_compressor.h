// Deflating one piece of a raw deflate stream apart from the others (no shared history):
// each piece but the last ends on a byte boundary without ending the stream, so pieces
// deflated apart, on several threads, join in order into one stream. Level 1 takes ISA-L
// on Linux (about three times libdeflate's speed on sheet XML, for slightly fewer bytes);
// other levels, and the Windows build, take zlib.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace quillet::engine::zip {

class PieceCompressor {
 public:
  // Throws ZipError when no compressor can be set up.
  explicit PieceCompressor(int level);
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  // Deflates the piece into out (room bytes, at least RoomFor the piece) and returns the
  // bytes written. Throws ZipError when the compressor fails.
  size_t Deflate(std::string_view piece, bool last, char* out, size_t room);
  // Enough room for a deflated piece of size bytes, whatever its content (data that does
  // not compress goes into stored blocks).
  static size_t RoomFor(size_t size) { return size + (size >> 10) + 1024; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillet::engine::zip
