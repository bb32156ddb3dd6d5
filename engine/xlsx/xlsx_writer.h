// Saving a workbook as an Open XML package, with options beyond WriteXlsx.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

struct XlsxWriteOptions {
  // Save as a macro-free workbook (.xlsx): a macro-enabled package (.xlsm) loses its
  // VBA project and takes the plain workbook content type, which Excel needs to open a
  // file named .xlsx at all. Everything else is kept as WriteXlsx keeps it.
  bool macroFree = false;
};

std::string WriteXlsxWithOptions(const Workbook& workbook, const XlsxWriteOptions& options);

}  // namespace quillet::engine::formats
