#include "excel/user_files.h"

#include "automation/utf8.h"
#include "platform/platform.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace {

// A path Excel can use as it stands: a drive letter ("D:..."), or a path that starts
// at a root ("/tmp/x.xlsx", "\\server\share\x.xlsx", "\x.xlsx").
bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return true;
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

}  // namespace

std::string PathOnDisk(const ExcelSession& session, const std::string& path) {
  return IsAbsolutePath(path) ? path : session.settings.workingDir + path;
}

bool NothingAt(const std::string& path) {
  if (path.empty()) return true;
  const std::string utf8 = automation::ToUtf8(platform::AnsiToWide(path));
  return platform::HoldsNoFile(platform::NativePath(utf8));
}

std::string UnspelledPathCause(const ExcelSession& session, const std::string& path) {
  for (const auto& [source, text] : session.unspelledTexts) {
    if (!text.empty() && path.compare(0, text.size(), text) == 0)
      return "the path cannot be spelled in the ANSI code page (" +
             std::to_string(platform::AnsiCodePage()) + "): '" +
             automation::ToUtf8(table::NarrowToWide(path)) +
             "' would stand for another name; it is refused";
  }
  return std::string();
}

}  // namespace quillet::excel
