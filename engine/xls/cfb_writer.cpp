#include "engine/xls/cfb_writer.h"

#include <cstdint>
#include <vector>

#include "automation/automation_error.h"
#include "engine/bytes/little_endian.h"

namespace quillet::engine::formats {

namespace {

constexpr size_t kSectorSize = 512;
constexpr size_t kMiniStreamCutoff = 4096;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kEntriesPerSector = kSectorSize / 4;
constexpr size_t kHeaderDifatEntries = 109;

// One 128-byte directory entry.
std::string DirectoryEntry(const std::u16string& name, uint8_t type, uint32_t child,
                           uint32_t start, uint32_t size) {
  std::string entry(128, '\0');
  if (type != 0) {
    size_t length = std::min<size_t>(name.size(), 31);
    for (size_t i = 0; i < length; ++i) bytes::StoreU16(entry, 2 * i, name[i]);
    bytes::StoreU16(entry, 64, static_cast<uint16_t>((length + 1) * 2));
  }
  entry[66] = static_cast<char>(type);
  entry[67] = type != 0 ? 1 : 0;  // black
  bytes::StoreU32(entry, 68, kNoStream);
  bytes::StoreU32(entry, 72, kNoStream);
  bytes::StoreU32(entry, 76, child);
  bytes::StoreU32(entry, 116, type != 0 ? start : 0);
  bytes::StoreU32(entry, 120, size);
  return entry;
}

size_t SectorsFor(size_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

}  // namespace

std::string WriteCompoundFile(const std::u16string& streamName, std::string stream) {
  if (stream.size() < kMiniStreamCutoff) stream.resize(kMiniStreamCutoff, '\0');
  if (stream.size() > 0xFFFFFFFFu - kSectorSize)
    automation::ThrowExcelError("The workbook is too large for an Excel 97-2003 file");

  // Sectors in order: the stream, one directory sector, the FAT, the DIFAT beyond the
  // header's 109 entries.
  const size_t streamSectors = SectorsFor(stream.size());
  size_t fatSectors = 0, difatSectors = 0;
  for (;;) {
    size_t total = streamSectors + 1 + fatSectors + difatSectors;
    size_t needFat = (total + kEntriesPerSector - 1) / kEntriesPerSector;
    size_t needDifat = needFat > kHeaderDifatEntries
                           ? (needFat - kHeaderDifatEntries + kEntriesPerSector - 2) /
                                 (kEntriesPerSector - 1)
                           : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  const uint32_t directorySector = static_cast<uint32_t>(streamSectors);
  const uint32_t firstFatSector = directorySector + 1;
  const uint32_t firstDifatSector = firstFatSector + static_cast<uint32_t>(fatSectors);
  const size_t totalSectors = streamSectors + 1 + fatSectors + difatSectors;

  std::vector<uint32_t> fat(fatSectors * kEntriesPerSector, kFreeSector);
  for (size_t i = 0; i < streamSectors; ++i)
    fat[i] = i + 1 < streamSectors ? static_cast<uint32_t>(i + 1) : kEndOfChain;
  fat[directorySector] = kEndOfChain;
  for (size_t i = 0; i < fatSectors; ++i) fat[firstFatSector + i] = kFatSector;
  for (size_t i = 0; i < difatSectors; ++i) fat[firstDifatSector + i] = kDifatSector;

  std::string out(kSectorSize, '\0');
  static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  out.replace(0, 8, kSignature, 8);
  bytes::StoreU16(out, 24, 0x003E);  // minor version
  bytes::StoreU16(out, 26, 0x0003);  // major version 3
  bytes::StoreU16(out, 28, 0xFFFE);  // little-endian
  bytes::StoreU16(out, 30, 9);       // 512-byte sectors
  bytes::StoreU16(out, 32, 6);       // 64-byte mini sectors
  bytes::StoreU32(out, 44, static_cast<uint32_t>(fatSectors));
  bytes::StoreU32(out, 48, directorySector);
  bytes::StoreU32(out, 56, kMiniStreamCutoff);
  bytes::StoreU32(out, 60, kEndOfChain);  // no mini FAT
  bytes::StoreU32(out, 68, difatSectors ? firstDifatSector : kEndOfChain);
  bytes::StoreU32(out, 72, static_cast<uint32_t>(difatSectors));
  for (size_t i = 0; i < kHeaderDifatEntries; ++i)
    bytes::StoreU32(out, 76 + 4 * i, i < fatSectors ? firstFatSector + static_cast<uint32_t>(i) : kFreeSector);

  out.reserve(kSectorSize * (1 + totalSectors));
  out += stream;
  out.resize(kSectorSize * (1 + streamSectors), '\0');

  std::string directory;
  directory += DirectoryEntry(u"Root Entry", 5, 1, kEndOfChain, 0);
  directory += DirectoryEntry(streamName, 2, kNoStream, 0, static_cast<uint32_t>(stream.size()));
  directory += DirectoryEntry(u"", 0, kNoStream, 0, 0);
  directory += DirectoryEntry(u"", 0, kNoStream, 0, 0);
  out += directory;

  std::string sector(kSectorSize, '\0');
  for (size_t s = 0; s < fatSectors; ++s) {
    for (size_t i = 0; i < kEntriesPerSector; ++i)
      bytes::StoreU32(sector, 4 * i, fat[s * kEntriesPerSector + i]);
    out += sector;
  }
  // Each DIFAT sector: 127 FAT sector numbers, then the next DIFAT sector.
  size_t nextFat = kHeaderDifatEntries;
  for (size_t d = 0; d < difatSectors; ++d) {
    for (size_t i = 0; i < kEntriesPerSector - 1; ++i, ++nextFat)
      bytes::StoreU32(sector, 4 * i,
            nextFat < fatSectors ? firstFatSector + static_cast<uint32_t>(nextFat) : kFreeSector);
    bytes::StoreU32(sector, kSectorSize - 4,
          d + 1 < difatSectors ? firstDifatSector + static_cast<uint32_t>(d + 1) : kEndOfChain);
    out += sector;
  }
  return out;
}

}  // namespace quillet::engine::formats
