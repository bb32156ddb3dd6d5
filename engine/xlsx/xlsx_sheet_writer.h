// The XML of a worksheet's cells: the <sheetData> element of a sheet, for a sheet
// that was read from a package (spliced into its own XML) or a new one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/model/workbook_model.h"
#include "engine/zip/deflate_stream.h"

namespace quillet::engine::formats {

struct SheetWriteContext {
  const Workbook* workbook = nullptr;
  uint32_t sharedStringCount = 0;  // texts below this index are the package's shared strings
  std::string prefix;              // element prefix with its colon, or ""
  // Formula cells as read; a formula is written again only where its cell still holds
  // the value it was read with.
  const std::unordered_map<uint64_t, Cell>* formulaValues = nullptr;
  // For a workbook that counts dates from 1904: per style, whether it is a date format
  // (such numbers are written back 1462 days lower). Empty otherwise.
  std::vector<bool> dateStyles;
  // Renamed sheets, for the formulas written again (may be null).
  const std::map<std::string, std::string>* renames = nullptr;
};

// The keys (row << 32 | column) of the sheet's formulas that no longer apply: cells
// overwritten or removed, and the cells sharing a formula whose anchor cell went.
std::unordered_set<uint64_t> DroppedFormulas(const Worksheet& sheet, const SheetWriteContext& context);

// With a stream, what was appended goes on into it row by row, so that out stays short.
void AppendSheetData(std::string& out, const Worksheet& sheet, const SheetWriteContext& context,
                     const std::unordered_set<uint64_t>& droppedFormulas,
                     zip::DeflateStream* stream = nullptr);
// The same XML in consecutive pieces, those of a large sheet written at once on several
// threads; expectedBytes (about the length of the whole) sizes them.
std::vector<std::string> SheetDataInParts(const Worksheet& sheet, const SheetWriteContext& context,
                                          const std::unordered_set<uint64_t>& droppedFormulas,
                                          size_t expectedBytes);
// How many pieces SheetDataInParts makes of the sheet.
size_t SheetDataPartCount(const Worksheet& sheet);
// The same pieces, each also deflated at level (as a piece of a longer stream, never its
// end: zip::DeflatePiece) on the thread that wrote it.
struct SheetDataPiece {
  std::string xml;
  std::string deflated;
};
std::vector<SheetDataPiece> DeflatedSheetDataInParts(const Worksheet& sheet, const SheetWriteContext& context,
                                                     const std::unordered_set<uint64_t>& droppedFormulas,
                                                     size_t expectedBytes, int level);
// "B3:D10", or "A1" for a sheet without cells.
std::string DimensionRef(const Worksheet& sheet);
// A complete worksheet part for a sheet that has none yet, written into a deflate
// stream as it goes: the XML of a large sheet is never held whole.
void WriteNewWorksheet(zip::DeflateStream& stream, const Worksheet& sheet,
                       const Workbook& workbook, bool tabSelected);

}  // namespace quillet::engine::formats
