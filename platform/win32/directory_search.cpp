// Directory search with FindFirstFileA/FindNextFileA (names in the ANSI code page).
#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(folderAndPattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<DirectoryEntry> names;
  do {
    DirectoryEntry entry;
    entry.name = found.cFileName;
    entry.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    names.push_back(std::move(entry));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The system's enumeration order depends on the file system; sorted by name, a run
  // visits the files in the same order as the Linux build does.
  std::sort(names.begin(), names.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  entries = std::move(names);
  return true;
}

}  // namespace quillet::platform
