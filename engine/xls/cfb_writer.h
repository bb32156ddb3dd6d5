// Writing a compound file (OLE2 structured storage, version 3 with 512-byte sectors)
// that holds one stream below its root, as Excel 97-2003 workbooks are stored.
#pragma once

#include <string>

namespace quillet::engine::formats {

// The file bytes. A stream shorter than 4096 bytes is padded with zero bytes up to that
// size, so that it lives in regular sectors (no mini stream is written).
std::string WriteCompoundFile(const std::u16string& streamName, std::string stream);

}  // namespace quillet::engine::formats
