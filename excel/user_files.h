// What Open and Save need to know about the user's files before they touch them: the
// path a job reads and writes, whether anything is there that a new workbook would
// replace, and whether the path is one the ANSI code page failed to spell.
#pragma once

#include <string>

#include "excel/excel_session.h"

namespace quillet::excel {

// The path Open reads and Save writes: a path with a drive letter or from a root as it
// stands, any other one after the session's working folder.
std::string PathOnDisk(const ExcelSession& session, const std::string& path);

// True when nothing a user could lose is at the narrow path: no file, a symbolic link
// that leads nowhere, or an empty file.
bool NothingAt(const std::string& path);

// Empty when the path may be used; otherwise why not (the path begins with a text the
// ANSI code page could not spell, so it may name another file).
std::string UnspelledPathCause(const ExcelSession& session, const std::string& path);

}  // namespace quillet::excel
