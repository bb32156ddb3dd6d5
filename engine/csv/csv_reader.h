// Reading a CSV file as Excel opens one: one sheet, comma-separated fields, each field
// typed as if entered by hand.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The workbook of the file's bytes, with one sheet of the given name. Never fails:
// any bytes give a workbook (rows past the sheet's last row and columns past its last
// column are dropped, texts longer than a cell holds are cut).
std::unique_ptr<Workbook> ReadCsv(std::string_view bytes, const std::u16string& sheetName);
// The same with fields split at another character (a tab for text saved under an .xls
// name, which Excel opens as tab-separated).
std::unique_ptr<Workbook> ReadDelimitedText(std::string_view bytes, const std::u16string& sheetName,
                                            char16_t delimiter);

// The most characters a cell holds.
constexpr size_t kMaxCellTextLength = 32767;

}  // namespace quillet::engine::formats
