#include <algorithm>
#include <exception>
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
constexpr size_t kMaxPieces = 8;

std::string DeflateWhole(std::string_view data, int level) {
  PieceCompressor compressor(level);
  std::string out(PieceCompressor::RoomFor(data.size()), '\0');
  out.resize(compressor.Deflate(data, true, out.data(), out.size()));
  return out;
}

}  // namespace

std::string DeflateRaw(std::string_view data, int level) {
  const size_t count = std::min({data.size() / kMinPieceSize, kMaxPieces,
                                 static_cast<size_t>(platform::ProcessorCount())});
  if (count <= 1) return DeflateWhole(data, level);
  // The calling thread sets up every compressor and buffer, so the tasks allocate nothing.
  const size_t step = data.size() / count;
  std::vector<std::unique_ptr<PieceCompressor>> compressors;
  std::vector<std::string> outputs(count);
  std::vector<size_t> produced(count, 0);
  std::vector<std::exception_ptr> failures(count);
  for (size_t i = 0; i < count; ++i) {
    compressors.push_back(std::make_unique<PieceCompressor>(level));
    const size_t size = i + 1 == count ? data.size() - i * step : step;
    outputs[i].resize(PieceCompressor::RoomFor(size));
  }
  platform::RunTogether(static_cast<int>(count), [&](int task) {
    const size_t i = static_cast<size_t>(task);
    const bool last = i + 1 == count;
    try {
      const std::string_view piece = data.substr(i * step, last ? std::string_view::npos : step);
      produced[i] = compressors[i]->Deflate(piece, last, outputs[i].data(), outputs[i].size());
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  size_t total = 0;
  for (size_t n : produced) total += n;
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < count; ++i) out.append(outputs[i].data(), produced[i]);
  return out;
}

}  // namespace quillet::engine::zip
