// The Windows build deflates the pieces in turn on the calling thread.
#include "engine/zip/deflate_stream.h"
#include "engine/zip/piece_compressor.h"

namespace quillet::engine::zip {

namespace {

class SerialPieceDeflater final : public PieceDeflater {
 public:
  SerialPieceDeflater(int level, std::string& out) : piece_(level), out_(out) {}

  void Add(std::string piece, bool last) override {
    const size_t at = out_.size();
    out_.resize(at + PieceCompressor::RoomFor(piece.size()));
    out_.resize(at + piece_.Deflate(piece, last, out_.data() + at, out_.size() - at));
  }
  void Finish() override {}

 private:
  PieceCompressor piece_;
  std::string& out_;
};

}  // namespace

std::unique_ptr<PieceDeflater> MakePieceDeflater(int level, std::string& out) {
  return std::make_unique<SerialPieceDeflater>(level, out);
}

}  // namespace quillet::engine::zip
