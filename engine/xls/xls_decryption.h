// Workbook streams encrypted under Excel's built-in default password: Excel encrypts a
// workbook with it when the workbook is protected without a password to open, and
// opens such files without asking. Any other password is refused.
#pragma once

#include <string>

#include "engine/xls/xls_globals.h"

namespace quillet::engine::formats {

// Decrypts, in place, every record after the stream's FILEPASS record. False, with the
// cause, when the file needs another password or an encryption this reader lacks.
bool DecryptXlsStream(std::string& stream, const XlsGlobals& globals, std::string& cause);

}  // namespace quillet::engine::formats
