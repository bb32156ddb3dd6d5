// Saving a workbook as an Open XML package (.xlsx, .xlsm).
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The bytes of the package for the workbook: the source package with the changed parts
// replaced, or a new minimal package.
std::string WriteXlsx(const Workbook& workbook);

struct XlsxWriteOptions {
  // Save as a macro-free workbook (.xlsx): a macro-enabled package (.xlsm) loses its
  // VBA project and takes the plain workbook content type, which Excel needs to open a
  // file named .xlsx at all. Everything else is kept as WriteXlsx keeps it.
  bool macroFree = false;
};

std::string WriteXlsxWithOptions(const Workbook& workbook, const XlsxWriteOptions& options);

}  // namespace quillet::engine::formats
