// Directory search with FindFirstFileW/FindNextFileW: the pattern and the names cross
// the ANSI code page, and a name the code page cannot spell is marked as such rather
// than handed out under '?' characters that could name another file.
#include <algorithm>
#include <utility>

#include "platform/entry_order.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::u16string pattern = AnsiToWide(folderAndPattern);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(win32::AsWide(pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<std::pair<std::u16string, DirectoryEntry>> named;
  do {
    std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    DirectoryEntry entry;
    bool lost = false;
    entry.name = WideToAnsi(name, lost);
    entry.spelled = !lost;
    entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    named.emplace_back(std::move(name), std::move(entry));
  } while (FindNextFileW(search, &found));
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
