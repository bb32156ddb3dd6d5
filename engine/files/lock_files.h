// Lock files that other spreadsheet applications keep beside a document they have open:
// LibreOffice's ".~lock.NAME#" and Excel's owner file "~$NAME".
#pragma once

#include <string>

namespace quillet::engine::formats {

// Empty when no lock file stands beside the file at path (native, UTF-8); otherwise a
// text naming the application, who holds the lock and the lock file, for example
// "'/data/a.xlsx' is locked by LibreOffice (user Ann) through .~lock.a.xlsx#".
std::string LockHolderCause(const std::string& path);

}  // namespace quillet::engine::formats
