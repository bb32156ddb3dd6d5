// Directory search with a wildcard pattern, standing in for FindFirstFileA/FindNextFileA.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "automation/utf8.h"
#include "platform/entry_order.h"
#include "platform/platform.h"

namespace quillet::platform {

namespace {

// '*' matches any run of units, '?' exactly one; letters match without regard to ASCII
// case. Matching works on UTF-16, as Windows does, so no byte of a double-byte
// character is ever taken for a letter or a wildcard.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// As Windows, a pattern ending in ".*" also takes names without that extension, so "*.*"
// lists every entry.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (Matches(pattern, name)) return true;
  const size_t size = pattern.size();
  return size >= 2 && pattern[size - 2] == u'.' && pattern[size - 1] == u'*' &&
         Matches(pattern.substr(0, size - 2), name);
}

}  // namespace

bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  // Split after the last separator ('\' or '/'), never inside a double-byte character.
  size_t split = std::string::npos;
  for (size_t i = 0; i < folderAndPattern.size(); ++i) {
    const char c = folderAndPattern[i];
    if (c == '\\' || c == '/') split = i;
    else if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < folderAndPattern.size()) ++i;
  }
  std::u16string folder, pattern;
  if (split == std::string::npos) {
    folder = u".";
    pattern = AnsiToWide(folderAndPattern);
  } else {
    folder = AnsiToWide(folderAndPattern.substr(0, split + 1));
    pattern = AnsiToWide(folderAndPattern.substr(split + 1));
  }
  std::replace(folder.begin(), folder.end(), u'\\', u'/');
  const std::string folderPath = automation::ToUtf8(folder);

  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folderPath.c_str()), closedir);
  if (!dir) return false;
  std::vector<std::pair<std::u16string, bool>> found;
  while (const dirent* entry = readdir(dir.get())) {
    std::u16string name = automation::ToUtf16(entry->d_name);
    if (!MatchesPattern(pattern, name)) continue;
    std::string path = folderPath;
    if (path.back() != '/') path += '/';
    path += entry->d_name;
    struct stat info {};
    const bool isFolder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    found.emplace_back(std::move(name), isFolder);
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
  for (auto& [name, isFolder] : found) {
    bool lost = false;
    std::string narrow = WideToAnsi(name, lost);
    entries.push_back({std::move(narrow), isFolder, !lost});
  }
  return !entries.empty();
}

char FolderSeparator() { return '/'; }

}  // namespace quillet::platform
