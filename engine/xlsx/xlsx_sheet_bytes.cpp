/*
 * Trades memory for a later re-read. Letting go rebuilds the held package with empty entries for
 * the sheets and records the file's path, stamp and entry list; recovery uses that record to swap
 * the full bytes back in. The two are linked by droppedParts: while it is non-empty, a second
 * letting go does nothing and a recovery is possible. Both quietly leave alone a workbook whose
 * source is not an XlsxPackage.
 */
#include "engine/xlsx/xlsx_sheet_bytes.h"

#include <memory>
#include <set>

#include "engine/xlsx/xlsx_package.h"
#include "engine/zip/zip_writer.h"

namespace quillet::engine::formats {

namespace {

// The data offset takes part too, so equal contents laid out differently in the file do not match.
bool SameEntry(const zip::ZipEntry& a, const zip::ZipEntry& b) {
  return a.name == b.name && a.method == b.method && a.flags == b.flags && a.modTime == b.modTime &&
         a.modDate == b.modDate && a.crc32 == b.crc32 && a.compressedSize == b.compressedSize &&
         a.uncompressedSize == b.uncompressedSize && a.dataOffset == b.dataOffset;
}

}  // namespace

void LetGoOfSheetBytes(Workbook& workbook, const std::string& nativePath,
                       const platform::FileStamp& stamp, uint64_t keptBelow) {
  auto* package = dynamic_cast<XlsxPackage*>(workbook.source().get());
  if (!package || !package->archive || !stamp.exists || !package->droppedParts.empty()) return;
  std::set<std::string> sheetParts;
  uint64_t sheetBytes = 0;
  for (const auto& layout : package->sheets) {
    const zip::ZipEntry* entry = package->archive->Find(layout.partName);
    // The set insert makes a part named by two layouts count once towards the total.
    if (entry && sheetParts.insert(layout.partName).second) sheetBytes += entry->compressedSize;
  }
  if (sheetParts.empty() || sheetBytes < keptBelow) return;
  // The other parts stay as stored; a sheet keeps an empty entry in its place, so that
  // the package's entries keep their order and names.
  zip::ZipWriter compact;
  for (const auto& entry : package->archive->entries()) {
    if (sheetParts.count(entry.name))
      compact.Add(entry.name, std::string_view(), 0);
    else
      compact.AddRaw(*package->archive, entry);
  }
  // AddRaw reads from the old archive, so the new package is finished, and the old entry list
  // copied, before that archive is reset.
  std::string bytes = compact.Finish();
  package->entriesAsRead = package->archive->entries();
  package->sourceFile = nativePath;
  package->sourceStamp = stamp;
  package->droppedParts = std::move(sheetParts);
  package->archive.reset();
  package->bytes = std::move(bytes);
  package->archive = std::make_unique<zip::ZipArchive>(package->bytes);
}

void RecoverSheetBytes(Workbook& workbook, uint64_t maxFileSize) {
  auto* package = dynamic_cast<XlsxPackage*>(workbook.source().get());
  if (!package || package->droppedParts.empty()) return;
  if (platform::StampOfFile(package->sourceFile) != package->sourceStamp) return;
  std::string bytes;
  platform::FileProblem problem;
  if (!platform::ReadWholeFile(package->sourceFile, maxFileSize, bytes, problem)) return;
  std::unique_ptr<zip::ZipArchive> archive;
  try {
    // This archive serves only the comparison; the package stays untouched until every check has
    // passed, so an early return leaves it usable without its sheets.
    archive = std::make_unique<zip::ZipArchive>(bytes);
  } catch (const zip::ZipError&) {
    return;
  }
  const auto& entries = archive->entries();
  // Entries are compared position by position, so the same entries in another order count as a
  // different file.
  if (entries.size() != package->entriesAsRead.size()) return;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!SameEntry(entries[i], package->entriesAsRead[i])) return;
  // The file is the one read: the package is whole again.
  package->archive.reset();
  package->bytes = std::move(bytes);
  package->archive = std::make_unique<zip::ZipArchive>(package->bytes);
  package->droppedParts.clear();
  package->entriesAsRead.clear();
}

}  // namespace quillet::engine::formats
