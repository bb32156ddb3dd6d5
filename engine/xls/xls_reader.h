// Reading Excel 97-2003 workbooks (.xls, BIFF in a compound file).
#pragma once

#include <memory>
#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// True when the bytes start like an OLE2 compound file (D0 CF 11 E0 A1 B1 1A E1).
bool LooksLikeCompoundFile(const std::string& bytes);

// Reads every sheet of the file at nativePath (whose bytes are given too) with its name,
// cell values and number formats; formula cells give their last results. Throws
// AutomationError when the file is not a readable workbook (damaged, encrypted, no
// sheets).
std::unique_ptr<Workbook> ReadXlsFile(const std::string& nativePath, const std::string& bytes);

}  // namespace quillet::engine::formats
