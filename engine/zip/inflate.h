// Streaming raw inflate (deflate data without a zlib or gzip wrapper) of compressed
// bytes held in memory, with the CRC-32 of what came out: ISA-L's inflater on Linux
// (about 2.5 times zlib's speed, the CRC computed as it goes), our own DeflateDecoder in
// the Windows build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet::engine::zip {

class RawInflater {
 public:
  // compressed must outlive the inflater. Throws ZipError when no inflater can be set up.
  explicit RawInflater(std::string_view compressed);
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // Inflates up to room bytes into out; false when the data is damaged (or ends before
  // the stream does). produced tells how many bytes came out; fewer than room only once
  // the stream has ended.
  bool Inflate(char* out, size_t room, size_t& produced);
  // The stream's last block has been read.
  bool ended() const { return ended_; }
  // The CRC-32 of every byte inflated so far.
  uint32_t crc() const;

 private:
  struct State;
  State* state_;
  bool ended_ = false;
};

}  // namespace quillet::engine::zip
