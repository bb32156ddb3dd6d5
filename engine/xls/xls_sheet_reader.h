// The cells of one worksheet of an .xls workbook stream, read into a model sheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook_model.h"
#include "engine/xls/xls_globals.h"
#include "engine/xls/xls_source.h"

namespace quillet::engine::formats {

// What the sheets of one workbook share while they are read: the model style of each
// XF and the model text of each shared string, both made on first use.
class XlsCellContext {
 public:
  XlsCellContext(const XlsGlobals& globals, Workbook& workbook, XlsSource& source);
  const XlsGlobals& globals() const { return globals_; }
  Workbook& workbook() { return workbook_; }
  // Where the sheets note what the writer would leave out.
  XlsSource& source() { return source_; }
  // The style of a cell record's XF index. Every XF has a style of its own, so a cell
  // that carries only a format still counts for the used range.
  uint32_t StyleOf(uint16_t xf);
  // Whether numbers of that style are dates (which the 1904 date system shifts).
  bool IsDateStyle(uint32_t style);
  // The model text of shared string i; false when the table has no such string.
  bool SharedText(uint32_t i, uint32_t& text);

 private:
  const XlsGlobals& globals_;
  Workbook& workbook_;
  XlsSource& source_;
  std::vector<uint32_t> xfStyles_;
  uint32_t unknownXfStyle_ = 0;
  std::vector<int8_t> dateStyles_;  // by style: -1 not yet known, 0 no, 1 yes
  std::vector<uint32_t> sharedTexts_;
};

// Reads the substream that begins at offset into the sheet: its cells, and the formulas
// of those whose tokens decode. False when it is no worksheet (a chart, macro or dialog
// sheet): the sheet is then left empty.
bool ReadXlsSheet(std::string_view stream, size_t offset, XlsCellContext& context,
                  Worksheet& sheet);

}  // namespace quillet::engine::formats
