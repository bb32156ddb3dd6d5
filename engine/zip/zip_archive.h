// Reading zip packages held in memory: the central directory, and each entry's data,
// inflated and checked against its CRC. Damaged or hostile archives raise ZipError;
// limits keep a small file from asking for unbounded memory (zip bombs).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/zip/parallel_inflate.h"

namespace quillet::engine::zip {

class RawInflater;

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipLimits {
  size_t maxEntries = 20000;
  uint64_t maxEntrySize = 512ull << 20;   // uncompressed bytes of one entry
  uint64_t maxTotalSize = 2048ull << 20;  // uncompressed bytes of all entries read
  // Deflate reaches about 1000:1 on runs of one byte; large real parts stay far below
  // this. Checked only above ratioFloor: small parts can be that repetitive (a styles
  // part with thousands of equal formats) and cost little memory anyway.
  uint32_t maxRatio = 400;
  uint64_t ratioFloor = 16u << 20;
  // A deflated entry of at least this many compressed bytes read through ZipEntryStream
  // is inflated on several threads (parallel_inflate.h). Off unless asked for: the read
  // of a large sheet, whose parse already takes the other cores, came out no faster.
  uint64_t parallelInflateFrom = UINT64_MAX;
  ParallelInflateSettings parallelInflate;
};

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

struct ZipEntry {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t modTime = 0;
  uint16_t modDate = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t dataOffset = 0;  // of the compressed bytes within the archive
};

class ZipArchive {
 public:
  // Parses the central directory of bytes (which must outlive the archive).
  explicit ZipArchive(std::string_view bytes, ZipLimits limits = ZipLimits());

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry of that name, or nullptr.
  const ZipEntry* Find(std::string_view name) const;
  // The entry's compressed bytes as stored.
  std::string_view RawData(const ZipEntry& entry) const;
  // The entry's uncompressed bytes, CRC checked.
  std::string Extract(const ZipEntry& entry);
  // Whether the limits let the entry be read now (nothing counted).
  bool Admissible(const ZipEntry& entry) const;

 private:
  friend class ZipEntryStream;
  // Refuses an entry that the limits do not allow, and counts it towards the total.
  void Admit(const ZipEntry& entry);
  // The bytes of one entry in the archive: local header and data.
  struct EntrySpan {
    uint64_t begin;
    uint64_t end;
    size_t entry;
  };
  // Refuse entries whose bytes overlap each other or the central directory.
  void RefuseSharedBytes(std::vector<EntrySpan>& spans, uint64_t directoryOffset,
                         uint64_t directorySize) const;
  // Refuse a part name that appears twice, also in another letter case.
  void RefuseDuplicateNames() const;

  std::string_view bytes_;
  ZipLimits limits_;
  uint64_t extractedTotal_ = 0;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string_view, size_t> byName_;
};

// An entry's uncompressed bytes piece by piece, so that a large part need not be held
// whole; the same limits as Extract, the CRC checked when the last piece is read.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipArchive& archive, const ZipEntry& entry);
  // A stream read ahead of the moment a reading in order opens it: nothing counts
  // towards the archive's total, and the entry is refused, until Admit is called, which
  // applies the limits as the constructor above does. Only an entry that is Admissible
  // at this moment can be opened so.
  struct Ahead {};
  ZipEntryStream(ZipArchive& archive, const ZipEntry& entry, Ahead);
  void Admit();
  ~ZipEntryStream();
  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;

  // Appends up to max bytes to out; 0 once everything was read.
  size_t Read(std::string& out, size_t max);

 private:
  ZipArchive& archive_;
  const ZipEntry& entry_;
  std::string_view raw_;
  // Inflate, ended and crc of whichever inflater the entry has.
  bool Inflate(char* out, size_t room, size_t& produced);
  bool InflaterEnded() const;
  uint32_t InflaterCrc() const;

  std::unique_ptr<RawInflater> inflater_;  // for deflated entries
  std::unique_ptr<ParallelInflater> parallel_;  // or, for large ones, this
  uint64_t produced_ = 0;
  uint64_t consumed_ = 0;  // of raw_, for stored entries
  uint32_t crc_ = 0;
  bool done_ = false;
};

// True when the bytes start like a zip archive.
bool LooksLikeZip(std::string_view bytes);

}  // namespace quillet::engine::zip
