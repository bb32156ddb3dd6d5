// Archives whose central directory is rearranged by hand: the records of a well-formed
// archive copied, renamed or pointed elsewhere, as a hostile package would have them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::engine::zip::testing_support {

// One central-directory record: its fixed 46 bytes and its name (no extra field, no
// comment, as the project's writer leaves them).
struct DirectoryRecord {
  std::string fixed;
  std::string name;

  uint32_t Field32(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(fixed[at + i]);
    return v;
  }
  void SetField32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) fixed[at + i] = static_cast<char>(v >> (8 * i));
  }
  uint32_t CompressedSize() const { return Field32(20); }
  void SetCompressedSize(uint32_t v) { SetField32(20, v); }
  uint32_t LocalOffset() const { return Field32(42); }
  void SetLocalOffset(uint32_t v) { SetField32(42, v); }
};

// The bytes before the central directory and the directory's records.
struct SplitArchive {
  std::string local;
  std::vector<DirectoryRecord> records;

  // The record of that name; throws when there is none.
  DirectoryRecord& Record(const std::string& name) {
    for (auto& r : records)
      if (r.name == name) return r;
    throw std::runtime_error("no record " + name);
  }
};

inline uint32_t Read32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
inline uint16_t Read16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               (static_cast<unsigned char>(b[at + 1]) << 8));
}
inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Splits an archive without an archive comment.
inline SplitArchive Split(const std::string& archive) {
  const size_t end = archive.size() - 22;
  const uint16_t count = Read16(archive, end + 10);
  const uint32_t offset = Read32(archive, end + 16);
  SplitArchive split;
  split.local = archive.substr(0, offset);
  size_t at = offset;
  for (uint16_t i = 0; i < count; ++i) {
    DirectoryRecord r;
    r.fixed = archive.substr(at, 46);
    const uint16_t nameLength = Read16(archive, at + 28);
    r.name = archive.substr(at + 46, nameLength);
    at += 46 + nameLength + Read16(archive, at + 30) + Read16(archive, at + 32);
    split.records.push_back(std::move(r));
  }
  return split;
}

inline std::string Join(const SplitArchive& split) {
  std::string out = split.local;
  for (const DirectoryRecord& r : split.records) {
    std::string fixed = r.fixed;
    fixed[28] = static_cast<char>(r.name.size());
    fixed[29] = static_cast<char>(r.name.size() >> 8);
    for (size_t i = 30; i < 34; ++i) fixed[i] = 0;  // no extra field, no comment
    out += fixed;
    out += r.name;
  }
  const uint32_t directorySize = static_cast<uint32_t>(out.size() - split.local.size());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(split.records.size()));
  Put16(out, static_cast<uint32_t>(split.records.size()));
  Put32(out, directorySize);
  Put32(out, static_cast<uint32_t>(split.local.size()));
  Put16(out, 0);
  return out;
}

}  // namespace quillet::engine::zip::testing_support
