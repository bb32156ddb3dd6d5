#include "engine/formats/xls_writer.h"

#include "automation/automation_error.h"

namespace quillet::engine::formats {

std::string WriteXls(const Workbook&) {
  automation::ThrowExcelError("Saving as Excel 97-2003 is not available yet");
}

}  // namespace quillet::engine::formats
