// The Windows build deflates every piece with zlib.
#include "engine/zip/piece_compressor.h"
#include "engine/zip/piece_deflater_zlib.h"

namespace quillet::engine::zip {

struct PieceCompressor::State {
  explicit State(int level) : zlib(level) {}
  ZlibPiece zlib;
};

PieceCompressor::PieceCompressor(int level) : state_(std::make_unique<State>(level)) {}

PieceCompressor::~PieceCompressor() = default;

size_t PieceCompressor::Deflate(std::string_view piece, bool last, char* out, size_t room) {
  return state_->zlib.Deflate(piece, last, out, room);
}

}  // namespace quillet::engine::zip
