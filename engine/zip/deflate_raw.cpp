#include <algorithm>
#include <memory>
#include <vector>

#include "engine/zip/deflate.h"
#include "engine/zip/piece_compressor.h"
#include "platform/parallel.h"

namespace quillet::engine::zip {

namespace {

// Pieces this large lose little to having no history before them: on sheet XML, four
// pieces of a 2 MB part come out 0.4% larger than the part deflated whole.
constexpr size_t kMinPieceSize = 512u << 10;
constexpr int kMaxPieces = 8;

// Room for the deflated bytes of size bytes, not cleared first (most of it is never
// written).
std::unique_ptr<char[]> Room(size_t size) {
  return std::unique_ptr<char[]>(new char[PieceCompressor::RoomFor(size)]);
}

}  // namespace

std::string DeflatePiece(std::string_view data, int level, bool last) {
  PieceCompressor compressor(level);
  const std::unique_ptr<char[]> out = Room(data.size());
  return std::string(out.get(),
                     compressor.Deflate(data, last, out.get(), PieceCompressor::RoomFor(data.size())));
}

std::string DeflateRaw(std::string_view data, int level) {
  const size_t count =
      static_cast<size_t>(platform::PartsFor(data.size(), kMinPieceSize, kMaxPieces));
  if (count <= 1) return DeflatePiece(data, level, true);
  // The calling thread sets up every compressor and buffer, so the tasks allocate nothing.
  const size_t step = data.size() / count;
  auto piece = [&](size_t i) { return data.substr(i * step, i + 1 == count ? std::string_view::npos : step); };
  std::vector<std::unique_ptr<PieceCompressor>> compressors;
  std::vector<std::unique_ptr<char[]>> outputs;
  std::vector<size_t> produced(count, 0);
  for (size_t i = 0; i < count; ++i) {
    compressors.push_back(std::make_unique<PieceCompressor>(level));
    outputs.push_back(Room(piece(i).size()));
  }
  platform::RunTogetherRethrowing(static_cast<int>(count), [&](int task) {
    const size_t i = static_cast<size_t>(task);
    produced[i] = compressors[i]->Deflate(piece(i), i + 1 == count, outputs[i].get(),
                                          PieceCompressor::RoomFor(piece(i).size()));
  });
  size_t total = 0;
  for (size_t n : produced) total += n;
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < count; ++i) out.append(outputs[i].get(), produced[i]);
  return out;
}

}  // namespace quillet::engine::zip
