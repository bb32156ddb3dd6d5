// Directory search with FindFirstFileA/FindNextFileA (names in the ANSI code page).
#include <algorithm>
#include <utility>

#include "platform/entry_order.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(folderAndPattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<std::pair<std::u16string, DirectoryEntry>> named;
  do {
    DirectoryEntry entry;
    entry.name = found.cFileName;
    entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    named.emplace_back(AnsiToWide(entry.name), std::move(entry));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The system's order depends on the file system; sorted, a run visits the files in
  // the same order on every machine and in both builds.
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
  for (auto& item : named) entries.push_back(std::move(item.second));
  return !entries.empty();
}

char FolderSeparator() { return '\\'; }

}  // namespace quillet::platform
