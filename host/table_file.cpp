#include "host/table_file.h"

#include "automation/ascii_case.h"
#include "automation/utf8.h"
#include "platform/platform.h"
#include "platform/posix/code_page.h"

namespace quillet::host {

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (automation::EqualsIgnoreAsciiCase(name, candidate)) return true;
  }
  return false;
}

std::string FromCodePage(unsigned codePage, const std::string& bytes) {
  return automation::ToUtf8(platform::posix::DecodeCodePage(codePage, bytes));
}

}  // namespace

bool ParseTableEncoding(const std::string& name, TableEncoding& encoding) {
  if (IsOneOf(name, {"auto"})) {
    encoding = TableEncoding{};
  } else if (IsOneOf(name, {"utf-8", "utf8"})) {
    encoding = TableEncoding{false, 0};
  } else if (IsOneOf(name, {"ansi"})) {
    encoding = TableEncoding{false, platform::AnsiCodePage()};
  } else if (IsOneOf(name, {"936", "gbk", "cp936"})) {
    encoding = TableEncoding{false, 936};
  } else if (IsOneOf(name, {"1252", "cp1252"})) {
    encoding = TableEncoding{false, 1252};
  } else {
    return false;
  }
  return true;
}

bool IsValidUtf8(const std::string& bytes) {
  // The decoder turns every ill-formed sequence into U+FFFD, whose encoding differs from
  // the bytes it replaced.
  return automation::ToUtf8(automation::ToUtf16(bytes)) == bytes;
}

std::string DecodeTableBytes(const std::string& bytes, const TableEncoding& encoding,
                             const std::string& path, std::string& notice) {
  notice.clear();
  if (!encoding.automatic) {
    return encoding.codePage == 0 ? bytes : FromCodePage(encoding.codePage, bytes);
  }
  if (IsValidUtf8(bytes)) return bytes;
  const unsigned codePage = platform::AnsiCodePage();
  notice = path + " is not valid UTF-8: read in code page " + std::to_string(codePage) +
           " (--table-encoding chooses another)";
  return FromCodePage(codePage, bytes);
}

}  // namespace quillet::host
