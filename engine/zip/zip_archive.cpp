#include "engine/zip/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "automation/ascii_case.h"
#include "engine/bytes/little_endian.h"
#include "engine/zip/deflate.h"
#include "engine/zip/inflate.h"

namespace quillet::engine::zip {

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64End = 0x06064b50;

// Little-endian reads that never go past the end of the bytes.
class Cursor {
 public:
  Cursor(std::string_view bytes, uint64_t at) : bytes_(bytes), at_(at) {}
  uint16_t U16() { return bytes::LoadU16(Take(2)); }
  uint32_t U32() { return bytes::LoadU32(Take(4)); }
  uint64_t U64() { return bytes::LoadU64(Take(8)); }
  std::string_view Bytes(uint64_t n) {
    Need(n);
    std::string_view v = bytes_.substr(at_, n);
    at_ += n;
    return v;
  }
  void Skip(uint64_t n) { Need(n); at_ += n; }
  uint64_t at() const { return at_; }

 private:
  void Need(uint64_t n) const {
    if (at_ > bytes_.size() || bytes_.size() - at_ < n) throw ZipError("zip structure runs past the end of the file");
  }
  const char* Take(uint64_t n) {
    Need(n);
    const char* p = bytes_.data() + at_;
    at_ += n;
    return p;
  }
  std::string_view bytes_;
  uint64_t at_;
};

}  // namespace

bool LooksLikeZip(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6));
}

ZipArchive::ZipArchive(std::string_view bytes, ZipLimits limits) : bytes_(bytes), limits_(limits) {
  if (bytes.size() < 22) throw ZipError("not a zip archive (too short)");
  // The end-of-directory record sits in the last 22 + 65535 bytes (after it, a comment).
  size_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
  size_t eocd = std::string_view::npos;
  for (size_t pos = bytes.size() - 22 + 1; pos-- > lowest;) {
    if (Cursor(bytes, pos).U32() == kEndOfDirectory) { eocd = pos; break; }
  }
  if (eocd == std::string_view::npos) throw ZipError("not a zip archive (no end of central directory)");

  Cursor end(bytes, eocd + 4);
  uint16_t disk = end.U16(), directoryDisk = end.U16();
  end.U16();
  uint64_t count = end.U16();
  uint64_t directorySize = end.U32();
  uint64_t directoryOffset = end.U32();
  if (disk != 0 || directoryDisk != 0) throw ZipError("multi-part zip archives are not supported");
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    if (eocd < 20) throw ZipError("damaged zip64 archive");
    Cursor locator(bytes, eocd - 20);
    if (locator.U32() != kZip64Locator) throw ZipError("damaged zip64 archive");
    locator.U32();
    Cursor end64(bytes, locator.U64());
    if (end64.U32() != kZip64End) throw ZipError("damaged zip64 archive");
    end64.Skip(8 + 2 + 2 + 4 + 4 + 8);
    count = end64.U64();
    directorySize = end64.U64();
    directoryOffset = end64.U64();
  }
  if (count > limits_.maxEntries) throw ZipError("too many entries in the zip archive");
  if (directoryOffset > bytes.size() || bytes.size() - directoryOffset < directorySize)
    throw ZipError("damaged zip archive (central directory outside the file)");

  entries_.reserve(count);
  std::vector<EntrySpan> spans;
  spans.reserve(count);
  Cursor dir(bytes, directoryOffset);
  for (uint64_t i = 0; i < count; ++i) {
    if (dir.U32() != kCentralHeader) throw ZipError("damaged zip archive (central directory)");
    ZipEntry e;
    dir.Skip(4);  // versions
    e.flags = dir.U16();
    e.method = dir.U16();
    e.modTime = dir.U16();
    e.modDate = dir.U16();
    e.crc32 = dir.U32();
    e.compressedSize = dir.U32();
    e.uncompressedSize = dir.U32();
    uint16_t nameLength = dir.U16(), extraLength = dir.U16(), commentLength = dir.U16();
    dir.Skip(2 + 2 + 4);
    uint64_t localOffset = dir.U32();
    e.name = std::string(dir.Bytes(nameLength));
    // Some producers write DOS separators; a zip names folders with '/' only.
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    Cursor extra(dir.Bytes(extraLength), 0);
    while (extra.at() + 4 <= extraLength) {
      uint16_t id = extra.U16(), size = extra.U16();
      Cursor field(extra.Bytes(size), 0);
      if (id != 0x0001) continue;
      if (e.uncompressedSize == 0xFFFFFFFF) e.uncompressedSize = field.U64();
      if (e.compressedSize == 0xFFFFFFFF) e.compressedSize = field.U64();
      if (localOffset == 0xFFFFFFFF) localOffset = field.U64();
    }
    dir.Skip(commentLength);

    Cursor local(bytes, localOffset);
    if (local.U32() != kLocalHeader) throw ZipError("damaged zip archive (local header of " + e.name + ")");
    local.Skip(22);
    uint16_t localName = local.U16(), localExtra = local.U16();
    local.Skip(uint64_t(localName) + localExtra);
    e.dataOffset = local.at();
    if (e.dataOffset > bytes.size() || bytes.size() - e.dataOffset < e.compressedSize)
      throw ZipError("damaged zip archive (entry " + e.name + " runs past the end)");
    spans.push_back({localOffset, e.dataOffset + e.compressedSize, entries_.size()});
    entries_.push_back(std::move(e));
  }
  RefuseSharedBytes(spans, directoryOffset, directorySize);
  RefuseDuplicateNames();
  for (size_t i = 0; i < entries_.size(); ++i) byName_.emplace(entries_[i].name, i);
}

void ZipArchive::RefuseSharedBytes(std::vector<EntrySpan>& spans, uint64_t directoryOffset,
                                   uint64_t directorySize) const {
  // Every entry owns the bytes from its local header to the end of its data; several
  // directory records sharing one stream would let a small file expand many times over.
  std::sort(spans.begin(), spans.end(),
            [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
  const uint64_t directoryEnd = directoryOffset + directorySize;
  for (size_t i = 0; i < spans.size(); ++i) {
    const EntrySpan& span = spans[i];
    const std::string& name = entries_[span.entry].name;
    if (i + 1 < spans.size() && spans[i + 1].begin < span.end)
      throw ZipError("damaged zip archive (entries " + name + " and " +
                     entries_[spans[i + 1].entry].name + " share their data)");
    if (span.begin < directoryEnd && directoryOffset < span.end)
      throw ZipError("damaged zip archive (entry " + name + " overlaps the central directory)");
  }
}

void ZipArchive::RefuseDuplicateNames() const {
  // Part names compare without regard to case, so two names that differ only in case
  // name one part twice.
  std::unordered_set<std::string> seen;
  seen.reserve(entries_.size());
  for (const ZipEntry& e : entries_) {
    if (!seen.insert(automation::ToLowerAscii(e.name)).second)
      throw ZipError("damaged zip archive (entry " + e.name + " appears twice)");
  }
}

const ZipEntry* ZipArchive::Find(std::string_view name) const {
  auto it = byName_.find(name);
  if (it != byName_.end()) return &entries_[it->second];
  // Part names of a package compare without regard to case.
  for (const auto& e : entries_)
    if (automation::EqualsIgnoreAsciiCase(e.name, name)) return &e;
  return nullptr;
}

std::string_view ZipArchive::RawData(const ZipEntry& entry) const {
  return bytes_.substr(entry.dataOffset, entry.compressedSize);
}

void ZipArchive::Admit(const ZipEntry& entry) {
  if (entry.flags & 1) throw ZipError("encrypted zip entry " + entry.name);
  if (entry.method != kStored && entry.method != kDeflated)
    throw ZipError("unsupported compression method in zip entry " + entry.name);
  if (entry.uncompressedSize > limits_.maxEntrySize)
    throw ZipError("zip entry " + entry.name + " is larger than allowed");
  if (entry.uncompressedSize > limits_.ratioFloor &&
      entry.uncompressedSize / std::max<uint64_t>(entry.compressedSize, 1) > limits_.maxRatio)
    throw ZipError("zip entry " + entry.name + " is compressed beyond any plausible ratio");
  extractedTotal_ += entry.uncompressedSize;
  if (extractedTotal_ > limits_.maxTotalSize) throw ZipError("zip archive expands beyond the allowed total");
}

bool ZipArchive::Admissible(const ZipEntry& entry) const {
  return !(entry.flags & 1) && (entry.method == kStored || entry.method == kDeflated) &&
         entry.uncompressedSize <= limits_.maxEntrySize &&
         !(entry.uncompressedSize > limits_.ratioFloor &&
           entry.uncompressedSize / std::max<uint64_t>(entry.compressedSize, 1) > limits_.maxRatio) &&
         extractedTotal_ + entry.uncompressedSize <= limits_.maxTotalSize;
}

std::string ZipArchive::Extract(const ZipEntry& entry) {
  Admit(entry);

  std::string_view raw = RawData(entry);
  std::string out;
  if (entry.method == kStored) {
    if (raw.size() != entry.uncompressedSize) throw ZipError("damaged stored zip entry " + entry.name);
    out.assign(raw);
  } else if (entry.method == kDeflated) {
    // The declared size bounds the output: a stream that wants more is rejected.
    out.resize(entry.uncompressedSize);
    RawInflater inflater(raw);
    size_t produced = 0, more = 0;
    char probe;
    bool sound = inflater.Inflate(out.data(), out.size(), produced) && produced == out.size();
    // The stream must end right there.
    if (sound && !inflater.ended()) sound = inflater.Inflate(&probe, 1, more) && more == 0;
    if (!sound) throw ZipError("damaged compressed data in zip entry " + entry.name);
    if (inflater.crc() != entry.crc32) throw ZipError("CRC mismatch in zip entry " + entry.name);
    return out;
  }
  if (Crc32(0, out.data(), out.size()) != entry.crc32) throw ZipError("CRC mismatch in zip entry " + entry.name);
  return out;
}

ZipEntryStream::ZipEntryStream(ZipArchive& archive, const ZipEntry& entry)
    : ZipEntryStream(archive, entry, Ahead()) {
  Admit();
}

ZipEntryStream::ZipEntryStream(ZipArchive& archive, const ZipEntry& entry, Ahead)
    : archive_(archive), entry_(entry), raw_(archive.RawData(entry)) {
  if (entry.method != kDeflated) return;
  if (raw_.size() >= archive.limits_.parallelInflateFrom)
    parallel_ = std::make_unique<ParallelInflater>(raw_, archive.limits_.parallelInflate);
  else
    inflater_ = std::make_unique<RawInflater>(raw_);
}

void ZipEntryStream::Admit() {
  archive_.Admit(entry_);
  if (entry_.method != kDeflated && raw_.size() != entry_.uncompressedSize)
    throw ZipError("damaged stored zip entry " + entry_.name);
}

ZipEntryStream::~ZipEntryStream() = default;

bool ZipEntryStream::Inflate(char* out, size_t room, size_t& produced) {
  return parallel_ ? parallel_->Inflate(out, room, produced) : inflater_->Inflate(out, room, produced);
}

bool ZipEntryStream::InflaterEnded() const { return parallel_ ? parallel_->ended() : inflater_->ended(); }

uint32_t ZipEntryStream::InflaterCrc() const { return parallel_ ? parallel_->crc() : inflater_->crc(); }

size_t ZipEntryStream::Read(std::string& out, size_t max) {
  if (done_) return 0;
  // Never more than the entry declares: a stream that wants to go on is damaged.
  size_t room = static_cast<size_t>(std::min<uint64_t>(max, entry_.uncompressedSize - produced_));
  size_t before = out.size();
  size_t n = 0;
  const bool deflated = entry_.method == kDeflated;
  if (!deflated) {
    if (raw_.size() != entry_.uncompressedSize) throw ZipError("damaged stored zip entry " + entry_.name);
    out.append(raw_.substr(consumed_, room));
    n = room;
    consumed_ += room;
    crc_ = Crc32(crc_, out.data() + before, n);
  } else if (room) {
    out.resize(before + room);
    const bool sound = Inflate(out.data() + before, room, n);
    out.resize(before + n);
    if (!sound) throw ZipError("damaged compressed data in zip entry " + entry_.name);
    crc_ = InflaterCrc();
  }
  produced_ += n;
  if (deflated && InflaterEnded() && produced_ != entry_.uncompressedSize)
    throw ZipError("zip entry " + entry_.name + " is shorter than it declares");
  if (room && !n) throw ZipError("damaged compressed data in zip entry " + entry_.name);
  if (produced_ == entry_.uncompressedSize) {
    if (deflated && !InflaterEnded()) {
      // The stream must end exactly here.
      char probe;
      size_t more = 0;
      if (!Inflate(&probe, 1, more)) throw ZipError("damaged compressed data in zip entry " + entry_.name);
      if (more || !InflaterEnded()) throw ZipError("zip entry " + entry_.name + " is longer than it declares");
    }
    if (crc_ != entry_.crc32) throw ZipError("CRC mismatch in zip entry " + entry_.name);
    done_ = true;
  }
  return n;
}

}  // namespace quillet::engine::zip
