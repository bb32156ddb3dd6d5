// The stored bytes of large worksheets, let go of once their cells are read: a workbook
// that is only read then holds no second copy of its sheets. A save finds them again
// in the file when it is still the one read; otherwise those sheets are written from
// their cells.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/workbook_model.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

// Sheets whose stored bytes together reach this size are let go of.
constexpr uint64_t kSheetBytesKeptBelow = 1u << 20;

// After reading a package from the file at nativePath (as stamp tells its version):
// lets go of the stored bytes of its read worksheets when they come to at least
// keptBelow bytes. Other workbooks are left as they are.
void LetGoOfSheetBytes(Workbook& workbook, const std::string& nativePath,
                       const platform::FileStamp& stamp,
                       uint64_t keptBelow = kSheetBytesKeptBelow);

// Before a save: takes the package's bytes from its file again when the file is the
// one read, entry for entry; otherwise the sheets let go of stay without their bytes.
// maxFileSize is the size up to which a workbook file is opened at all.
void RecoverSheetBytes(Workbook& workbook, uint64_t maxFileSize);

}  // namespace quillet::engine::formats
