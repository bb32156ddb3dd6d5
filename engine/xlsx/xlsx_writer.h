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
  // The content type the workbook part gets (a macro-enabled workbook, a template, ...),
  // which Excel checks against the file's extension; null keeps the package's own (the
  // plain workbook type for a new package).
  const char* mainContentType = nullptr;
};

// The main content types of the four kinds of Open XML workbook.
constexpr const char* kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char* kMacroWorkbookContentType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
constexpr const char* kTemplateContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
constexpr const char* kMacroTemplateContentType = "application/vnd.ms-excel.template.macroEnabled.main+xml";

std::string WriteXlsxWithOptions(const Workbook& workbook, const XlsxWriteOptions& options);

}  // namespace quillet::engine::formats
