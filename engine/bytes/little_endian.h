// Little-endian integers and doubles in byte buffers: the one reader and writer of the
// binary file formats (zip, compound file, BIFF records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillet::engine::bytes {

// Reading from memory the caller has checked holds enough bytes.
inline uint16_t LoadU16(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<uint32_t>(LoadU16(p)) | (static_cast<uint32_t>(LoadU16(p + 2)) << 16);
}
inline uint64_t LoadU64(const void* at) {
  const auto* p = static_cast<const unsigned char*>(at);
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline double LoadF64(const void* at) {
  uint64_t bits = LoadU64(at);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Appending to the end of a buffer.
inline void AppendU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
inline void AppendU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void AppendU32(std::string& out, uint32_t v) {
  AppendU16(out, static_cast<uint16_t>(v & 0xFFFF));
  AppendU16(out, static_cast<uint16_t>(v >> 16));
}
inline void AppendU64(std::string& out, uint64_t v) {
  AppendU32(out, static_cast<uint32_t>(v & 0xFFFFFFFFu));
  AppendU32(out, static_cast<uint32_t>(v >> 32));
}
inline void AppendF64(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  AppendU64(out, bits);
}

// Overwriting bytes already in a buffer (at + size <= out.size()).
inline void StoreU16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
inline void StoreU32(std::string& out, size_t at, uint32_t v) {
  StoreU16(out, at, static_cast<uint16_t>(v & 0xFFFF));
  StoreU16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace quillet::engine::bytes
