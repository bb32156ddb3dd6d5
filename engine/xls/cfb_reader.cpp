#include "engine/xls/cfb_reader.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/bytes/little_endian.h"

namespace quillet::engine::formats {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirectoryEntrySize = 128;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

class CompoundFile {
 public:
  explicit CompoundFile(const std::string& file) : file_(file) {}

  bool Open() {
    if (file_.size() < kHeaderSize) return false;
    if (std::memcmp(file_.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) return false;
    uint16_t shift = bytes::LoadU16(file_.data() + 30);
    if (shift != 9 && shift != 12) return false;
    sectorSize_ = size_t{1} << shift;
    if (bytes::LoadU16(file_.data() + 32) != 6) return false;
    sectorCount_ = (file_.size() - std::min(file_.size(), sectorSize_) + sectorSize_ - 1) /
                   sectorSize_;
    miniCutoff_ = bytes::LoadU32(file_.data() + 56);
    return ReadFat();
  }

  // The sectors of the chain from start, joined; false for a broken chain.
  bool Chain(uint32_t start, std::string& out) const {
    out.clear();
    size_t steps = 0;
    for (uint32_t s = start; s != kEndOfChain; s = fat_[s]) {
      if (s > kMaxRegularSector || s >= fat_.size() || s >= sectorCount_) return false;
      if (++steps > sectorCount_) return false;  // a loop
      size_t offset = (static_cast<size_t>(s) + 1) * sectorSize_;
      out.append(file_, offset, std::min(sectorSize_, file_.size() - offset));
    }
    return true;
  }

  bool Directory(std::string& directory) const {
    return Chain(bytes::LoadU32(file_.data() + 48), directory) &&
           directory.size() >= kDirectoryEntrySize;
  }

  // The entry of that name among the root's own children (a workbook embedded in
  // another one keeps a stream of the same name in a storage further down); 0 when
  // there is none. type: 1 storage, 2 stream, 0 either.
  size_t Find(const std::string& directory, const std::u16string& name, char type) const {
    size_t entries = directory.size() / kDirectoryEntrySize;
    std::vector<uint32_t> pending{bytes::LoadU32(directory.data() + 76)};
    std::vector<bool> seen(entries, false);
    while (!pending.empty()) {
      uint32_t i = pending.back();
      pending.pop_back();
      if (i == kNoEntry || i == 0 || i >= entries || seen[i]) continue;
      seen[i] = true;
      size_t at = static_cast<size_t>(i) * kDirectoryEntrySize;
      pending.push_back(bytes::LoadU32(directory.data() + at + 68));  // left sibling
      pending.push_back(bytes::LoadU32(directory.data() + at + 72));  // right sibling
      char entryType = directory[at + 66];
      if (type ? entryType != type : entryType != 1 && entryType != 2) continue;
      size_t nameBytes = bytes::LoadU16(directory.data() + at + 64);
      if (nameBytes < 2 || nameBytes > 64 || (nameBytes / 2 - 1) != name.size()) continue;
      bool same = true;
      for (size_t k = 0; k < name.size() && same; ++k) {
        char16_t c = bytes::LoadU16(directory.data() + at + 2 * k);
        same = Lower(c) == Lower(name[k]);
      }
      if (same) return i;
    }
    return 0;
  }

  CompoundStream Stream(const std::u16string& name, std::string& stream) const {
    std::string directory;
    if (!Directory(directory)) return CompoundStream::Damaged;
    size_t i = Find(directory, name, 2);
    if (i == 0) return CompoundStream::Missing;
    size_t at = i * kDirectoryEntrySize;
    uint32_t start = bytes::LoadU32(directory.data() + at + 116);
    uint64_t size = bytes::LoadU32(directory.data() + at + 120);
    if (size > file_.size()) return CompoundStream::Damaged;
    bool ok = size < miniCutoff_ ? MiniStream(directory, start, size, stream)
                                 : Chain(start, stream);
    if (!ok || stream.size() < size) return CompoundStream::Damaged;
    stream.resize(static_cast<size_t>(size));
    return CompoundStream::Found;
  }

  bool Has(const std::u16string& name) const {
    std::string directory;
    return Directory(directory) && Find(directory, name, 0) != 0;
  }

 private:
  static char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

  bool ReadFat() {
    uint32_t fatSectors = bytes::LoadU32(file_.data() + 44);
    if (fatSectors > sectorCount_) return false;
    std::vector<uint32_t> fatList;
    for (size_t i = 0; i < 109 && fatList.size() < fatSectors; ++i)
      fatList.push_back(bytes::LoadU32(file_.data() + 76 + 4 * i));
    uint32_t difat = bytes::LoadU32(file_.data() + 68);
    size_t perDifat = sectorSize_ / 4 - 1;
    size_t steps = 0;
    while (fatList.size() < fatSectors) {
      if (difat >= sectorCount_ || ++steps > sectorCount_) return false;
      size_t offset = (static_cast<size_t>(difat) + 1) * sectorSize_;
      if (offset + sectorSize_ > file_.size()) return false;
      for (size_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i)
        fatList.push_back(bytes::LoadU32(file_.data() + offset + 4 * i));
      difat = bytes::LoadU32(file_.data() + offset + 4 * perDifat);
    }
    fat_.reserve(fatList.size() * (sectorSize_ / 4));
    for (uint32_t sector : fatList) {
      if (sector >= sectorCount_) return false;
      size_t offset = (static_cast<size_t>(sector) + 1) * sectorSize_;
      if (offset + sectorSize_ > file_.size()) return false;
      for (size_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(bytes::LoadU32(file_.data() + offset + 4 * i));
    }
    return true;
  }

  bool MiniStream(const std::string& directory, uint32_t start, uint64_t size,
                  std::string& stream) const {
    constexpr size_t kMini = 64;
    std::string container, miniFatBytes;
    if (!Chain(bytes::LoadU32(directory.data() + 116), container)) return false;  // the root's stream
    if (!Chain(bytes::LoadU32(file_.data() + 60), miniFatBytes)) return false;
    size_t miniCount = miniFatBytes.size() / 4;
    stream.clear();
    size_t steps = 0;
    for (uint32_t s = start; s != kEndOfChain && stream.size() < size;) {
      if (s >= miniCount || ++steps > miniCount) return false;
      size_t offset = static_cast<size_t>(s) * kMini;
      if (offset + kMini > container.size()) return false;
      stream.append(container, offset, kMini);
      s = bytes::LoadU32(miniFatBytes.data() + 4 * static_cast<size_t>(s));
    }
    return true;
  }

  const std::string& file_;
  size_t sectorSize_ = 512;
  size_t sectorCount_ = 0;
  uint32_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_;
};

}  // namespace

CompoundStream ReadCompoundStream(const std::string& file, const std::u16string& name,
                                  std::string& stream) {
  CompoundFile compound(file);
  if (!compound.Open()) return CompoundStream::Damaged;
  return compound.Stream(name, stream);
}

bool HasCompoundEntry(const std::string& file, const std::u16string& name) {
  CompoundFile compound(file);
  return compound.Open() && compound.Has(name);
}

}  // namespace quillet::engine::formats
