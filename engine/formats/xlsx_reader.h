// Reading an Open XML workbook package into the workbook model.
#pragma once

#include <memory>
#include <string>

#include "engine/model/workbook_model.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::formats {

struct XlsxReadLimits {
  zip::ZipLimits zip;
  size_t maxXmlDepth = 256;
};

// ReadXlsx with explicit limits. Throws AutomationError (0x800A03EC) on any input that
// is not a readable workbook.
std::unique_ptr<Workbook> ReadXlsxWithLimits(std::string bytes, const XlsxReadLimits& limits);

}  // namespace quillet::engine::formats
