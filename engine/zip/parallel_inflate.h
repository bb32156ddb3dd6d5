// Inflate of one large raw deflate stream on several threads. The stream is cut into
// chunks of compressed bytes; while the calling thread decodes the first chunk of a
// batch, each other thread looks for the first block start in its chunk (a dynamic block
// whose header and codes decode strictly) and decodes from there, writing the bytes that
// come from before its chunk as references into the unknown 32 KiB window before it.
// A chunk counts only where the decoding before it ended a block exactly where the chunk
// was found to start; its references are then filled in from what came before. Any other
// chunk is decoded again in order. Where the data is damaged, the calls go to an
// in-order decoder taking up where the bytes handed out end, so that every call gives
// what DeflateDecoder gives, and a fault comes at the same call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::zip {

class DeflateDecoder;
struct SpeculativeChunk;  // a chunk decoded apart (parallel_inflate.cpp)

// Bytes decoded, kept with their memory to be filled again.
struct InflatedPiece {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;
};

struct ParallelInflateSettings {
  size_t chunk = 256u << 10;  // compressed bytes of a chunk
  int threads = 8;            // at most this many chunks at once (and no more than cores)
  // A chunk's output beyond this many times its compressed size is decoded in order.
  size_t mostRatio = 16;
};

class ParallelInflater {
 public:
  // compressed must outlive the inflater.
  ParallelInflater(std::string_view compressed, const ParallelInflateSettings& settings);
  ~ParallelInflater();
  ParallelInflater(const ParallelInflater&) = delete;
  ParallelInflater& operator=(const ParallelInflater&) = delete;

  // As DeflateDecoder::Decode: up to room bytes into out; false on damaged data.
  bool Inflate(char* out, size_t room, size_t& produced);
  bool ended() const { return ended_; }
  // The CRC-32 of every byte handed out so far.
  uint32_t crc() const { return crc_; }
  // How many chunks were decoded on other threads and taken over so far.
  size_t chunksTakenOver() const { return takenOver_; }

 private:
  // Decodes the next batch of chunks into ready_; false when the in-order decoder met a
  // fault, from which point every call goes straight to it.
  bool DecodeBatch();
  void Remember(std::string_view bytes);  // into tail_
  InflatedPiece SparePiece();
  void Hand(InflatedPiece&& piece);  // to ready_

  std::string_view compressed_;
  ParallelInflateSettings settings_;
  std::unique_ptr<DeflateDecoder> inOrder_;  // decodes on from where ready_ ends
  bool direct_ = false;                      // every call goes to inOrder_
  bool streamEnded_ = false;                 // ready_ holds the stream's last bytes
  std::deque<InflatedPiece> ready_;          // decoded, not yet handed out
  size_t readyTaken_ = 0;                    // of ready_.front()
  // Memory used again by the next batches: fresh pages cost more than the decoding.
  std::vector<InflatedPiece> spare_;
  std::vector<std::unique_ptr<SpeculativeChunk>> chunks_;
  std::string tail_;                         // the last 32 KiB decoded so far
  bool ended_ = false;
  uint32_t crc_ = 0;
  size_t takenOver_ = 0;
  int fruitless_ = 0;  // batches in a row that took no chunk over
};

}  // namespace quillet::engine::zip
