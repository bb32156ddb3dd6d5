// Open XML workbooks (.xlsx, .xlsm).
#pragma once

#include <memory>
#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// True when the bytes start like a zip package.
bool LooksLikeZip(const std::string& bytes);
// Reads a package held in memory. The workbook keeps the package (Workbook::source) so
// that WriteXlsx can copy what did not change. Throws AutomationError when the bytes are
// not a readable workbook.
std::unique_ptr<Workbook> ReadXlsx(std::string bytes);
// The bytes of the package for the workbook: the source package with the changed parts
// replaced, or a new minimal package.
std::string WriteXlsx(const Workbook& workbook);

}  // namespace quillet::engine::formats
