// Reading a CSV file as Excel opens one: one sheet, comma-separated fields, each field
// typed as if entered by hand.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The workbook of the file's bytes, with one sheet of the given name; texts are kept
// whole, however long. Throws AutomationError (ThrowExcelError) when a field lies past
// the sheet's last row or column: such a file is refused rather than opened cut.
std::unique_ptr<Workbook> ReadCsv(std::string_view bytes, const std::u16string& sheetName);
// The same with fields split at another character (a tab for text saved under an .xls
// name, which Excel opens as tab-separated).
std::unique_ptr<Workbook> ReadDelimitedText(std::string_view bytes, const std::u16string& sheetName,
                                            char16_t delimiter);

}  // namespace quillet::engine::formats
