// Reading an Open XML workbook package into the workbook model.
#pragma once

#include <memory>
#include <string>

#include "engine/model/workbook_model.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::formats {

// Reads a package held in memory. The workbook keeps the package (Workbook::source) so
// that WriteXlsx can copy what did not change. Throws AutomationError when the bytes are
// not a readable workbook.
std::unique_ptr<Workbook> ReadXlsx(std::string bytes);

struct XlsxReadLimits {
  zip::ZipLimits zip;
  size_t maxXmlDepth = 256;
  // Worksheets are inflated and parsed in pieces of about this size, so a large sheet's
  // XML is never held whole.
  size_t sheetPiece = 1u << 20;
  // A shared strings part of at least twice this size is parsed in pieces of about this
  // size on several threads.
  size_t sharedStringsPiece = 256u << 10;
  // Cells and string items of the plain forms are read straight from the XML; false
  // reads every one token by token (which must read the same).
  bool plainContent = true;
};

// ReadXlsx with explicit limits. Throws AutomationError (0x800A03EC) on any input that
// is not a readable workbook.
std::unique_ptr<Workbook> ReadXlsxWithLimits(std::string bytes, const XlsxReadLimits& limits);

}  // namespace quillet::engine::formats
