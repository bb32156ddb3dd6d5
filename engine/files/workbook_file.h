// Opening a workbook file (its format chosen by content) and saving a workbook in a
// format chosen by Excel's file format code. Every failure throws AutomationError
// (DISP_E_EXCEPTION, scode 0x800A03EC) with a description; a save never leaves a
// half-written file and leaves a previous file as it was when it fails.
#pragma once

#include <memory>
#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// Excel's file format codes that the engine writes.
constexpr int kFormatCsv = 6;
constexpr int kFormatHtml = 44;
constexpr int kFormatOpenXml = 51;
constexpr int kFormatExcel8 = 56;

// path is UTF-8 ('\' is taken as a folder separator too).
std::unique_ptr<Workbook> OpenWorkbookFile(const std::string& path);
void SaveWorkbookFile(Workbook& workbook, const std::string& path, int fileFormat);

}  // namespace quillet::engine::formats
