// The Windows build has no .xls reader of its own: there Excel opens such workbooks.
#include "automation/automation_error.h"
#include "engine/xls/xls_reader.h"

namespace quillet::engine::formats {

std::unique_ptr<Workbook> ReadXlsFile(const std::string& nativePath, const std::string& /*bytes*/) {
  automation::ThrowExcelError("'" + nativePath +
                              "' could not be found or opened: Excel 97-2003 workbooks are "
                              "opened by Excel on Windows");
}

}  // namespace quillet::engine::formats
