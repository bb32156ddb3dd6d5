// A pass over the BIFF8 records of an .xls workbook for what libfreexl leaves out: the
// number format of every cell, booleans and error values, and the cached results of
// formula cells. Every length and offset is checked; damaged records end the pass.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

struct ScannedCell {
  uint16_t xf = 0;
  bool fromFormula = false;
  Cell value;                 // kind Empty when the record carries no value of its own
  std::u16string text;        // the value of a Text cell (formula results only)
};

struct ScannedSheet {
  std::u16string name;
  std::map<uint64_t, ScannedCell> cells;  // by (row << 16 | column), both 0-based
};

struct XlsScan {
  bool date1904 = false;
  std::vector<uint16_t> xfFormats;                 // number format id of each XF
  std::map<uint16_t, std::u16string> formatCodes;  // FORMAT records
  std::vector<ScannedSheet> sheets;                // worksheets in tab order
};

// Scans the workbook stream; false when it is not BIFF8 or is damaged before the first
// sheet (a damaged sheet keeps what was read before the damage).
bool ScanBiff8Workbook(const std::string& stream, XlsScan& scan);

}  // namespace quillet::engine::formats
