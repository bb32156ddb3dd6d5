// ISA-L's one-shot deflate for level 1 (its level 1 matches fast zlib levels in size);
// zlib for the levels ISA-L has no counterpart for.
#include <isa-l/igzip_lib.h>

#include <cstdint>

#include "engine/zip/piece_compressor.h"
#include "engine/zip/piece_deflater_zlib.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

struct PieceCompressor::State {
  std::unique_ptr<ZlibPiece> zlib;  // levels other than 1
  isal_zstream isal{};
  std::unique_ptr<uint8_t[]> levelBuffer;  // ISA-L's working memory for level 1
};

PieceCompressor::PieceCompressor(int level) : state_(std::make_unique<State>()) {
  if (level == 1)
    state_->levelBuffer.reset(new uint8_t[ISAL_DEF_LVL1_DEFAULT]);  // no need to clear it
  else
    state_->zlib = std::make_unique<ZlibPiece>(level);
}

PieceCompressor::~PieceCompressor() = default;

size_t PieceCompressor::Deflate(std::string_view piece, bool last, char* out, size_t room) {
  if (state_->zlib) return state_->zlib->Deflate(piece, last, out, room);
  // The counts are 32 bits; a piece is far smaller (a zip entry stays below 4 GiB).
  if (piece.size() > UINT32_MAX || room > UINT32_MAX) throw ZipError("deflate failed");
  isal_zstream& s = state_->isal;
  isal_deflate_stateless_init(&s);
  s.level = 1;
  s.level_buf = state_->levelBuffer.get();
  s.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(piece.data()));
  s.avail_in = static_cast<uint32_t>(piece.size());
  s.next_out = reinterpret_cast<uint8_t*>(out);
  s.avail_out = static_cast<uint32_t>(room);
  s.end_of_stream = last ? 1 : 0;
  // A full flush ends the piece on a byte boundary, its history its own.
  s.flush = last ? NO_FLUSH : FULL_FLUSH;
  if (isal_deflate_stateless(&s) != COMP_OK || s.avail_in != 0) throw ZipError("deflate failed");
  return room - s.avail_out;
}

}  // namespace quillet::engine::zip
