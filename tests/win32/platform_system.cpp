// Directory search, the local clock and the code page through kernel32.
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"
#include "platform_check.h"

using namespace quillet;

namespace {

std::string MakeFolder(const char* tag) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string folder = std::string(base) + tag + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\";
}

void Touch(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

std::string Names(const std::vector<platform::DirectoryEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += e.name + (e.isFolder ? "/ " : " ");
  return out;
}

}  // namespace

WTEST(FindFilesMatchesWithoutCaseAndSortsByName) {
  const std::string folder = MakeFolder("quillet_find_");
  const char* const files[] = {"b2.xlsx", "A1.XLSX", "c3.txt", "b10.xlsx", "a_1.xlsx", "B2.xlsx.bak"};
  for (const char* name : files) Touch(folder + name);
  CreateDirectoryA((folder + "d4.xlsx").c_str(), nullptr);

  // The Linux build's order: letters folded to capitals ('_' after them), then exactly.
  std::vector<platform::DirectoryEntry> entries;
  WCHECK(platform::FindFiles(folder + "*.xlsx", entries));
  WCHECK_MSG(Names(entries) == "A1.XLSX a_1.xlsx b10.xlsx b2.xlsx d4.xlsx/ ", Names(entries));

  WCHECK(platform::FindFiles(folder + "?2.*", entries));
  WCHECK_MSG(Names(entries) == "b2.xlsx B2.xlsx.bak ", Names(entries));

  WCHECK(!platform::FindFiles(folder + "*.csv", entries));
  WCHECK(entries.empty());
  WCHECK(!platform::FindFiles(folder + "no such folder\\*.xlsx", entries));

  for (const char* name : files) DeleteFileA((folder + name).c_str());
  RemoveDirectoryA((folder + "d4.xlsx").c_str());
  RemoveDirectoryA(folder.c_str());
}

WTEST(NamesTheCodePageCannotSpellAreMarked) {
  // Hangul is in neither code page the tests run under (1252, 936).
  const std::u16string hangul = u"\uAC00.xlsx";
  bool lost = false;
  WCHECK(platform::WideToAnsi(hangul, lost) == "?.xlsx" && lost);
  WCHECK(platform::WideToAnsi(u"plain.xlsx", lost) == "plain.xlsx" && !lost);
  // A best-fit substitute (a for U+0101 in 1252) is a loss as well; 936 spells it.
  platform::WideToAnsi(u"\u0101", lost);
  WCHECK(lost == (GetACP() == 1252));

  const std::string folder = MakeFolder("quillet_spell_");
  std::u16string wideFolder = platform::AnsiToWide(folder);
  CloseHandle(CreateFileW(reinterpret_cast<const wchar_t*>((wideFolder + hangul).c_str()),
                          GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  Touch(folder + "plain.xlsx");
  std::vector<platform::DirectoryEntry> entries;
  WCHECK(platform::FindFiles(folder + "*.xlsx", entries));
  WCHECK_MSG(entries.size() == 2 && entries[0].name == "plain.xlsx" && entries[0].spelled &&
                 entries[1].name == "?.xlsx" && !entries[1].spelled,
             Names(entries));
  DeleteFileW(reinterpret_cast<const wchar_t*>((wideFolder + hangul).c_str()));
  DeleteFileA((folder + "plain.xlsx").c_str());
  RemoveDirectoryA(folder.c_str());
}

WTEST(LocalTimeFollowsTheFormat) {
  std::time_t now = std::time(nullptr);
  const std::string year = platform::FormatLocalTime("%Y");
  WCHECK_MSG(year == std::to_string(std::localtime(&now)->tm_year + 1900), year);
  const std::string stamp = platform::FormatLocalTime("%Y%m%d_%H%M%S");
  WCHECK_MSG(stamp.size() == 15 && stamp[8] == '_', stamp);
  WCHECK(platform::FormatLocalTime(nullptr).empty());
}

WTEST(CodePageIsTheSystemOne) {
  WCHECK(platform::AnsiCodePage() == GetACP());
  // A character and back through the system code page.
  const std::u16string letters = u"Quillet 3.0";
  WCHECK(platform::WideToAnsi(letters) == "Quillet 3.0");
  WCHECK(platform::AnsiToWide("Quillet 3.0") == letters);
  WCHECK(platform::AnsiToWide("").empty() && platform::WideToAnsi(u"").empty());
  // Every ASCII byte, and texts with one byte or unit beyond it at the start, inside or
  // at the end of a longer run, as kernel32 converts them.
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  const std::string other = GetACP() == 936 ? "\xD6\xD0" : "\xE9";
  for (const std::string& bytes :
       {ascii, other + ascii, ascii.substr(0, 9) + other + ascii.substr(9), ascii + other,
        std::string("abc\0def", 7)}) {
    std::u16string system(bytes.size(), u'\0');
    system.resize(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                      reinterpret_cast<wchar_t*>(&system[0]),
                                      static_cast<int>(system.size())));
    std::u16string into = u"left over";
    platform::AnsiToWideInto(bytes, into);
    WCHECK_MSG(platform::AnsiToWide(bytes) == system && into == system, bytes);
    std::string back(bytes.size(), '\0');
    back.resize(WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(system.data()),
                                    static_cast<int>(system.size()), &back[0],
                                    static_cast<int>(back.size()), nullptr, nullptr));
    bool lost = true;
    WCHECK_MSG(platform::WideToAnsi(system) == back && platform::WideToAnsi(system, lost) == back &&
                   !lost,
               bytes);
  }
  // UTF-8 takes three bytes for a Chinese character: more than a first guess of two.
  const std::u16string chinese = u"\u4E2D\u6587 text \u4E2D";
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 text \xE4\xB8\xAD";
  WCHECK(platform::win32::Utf8FromWide(chinese) == utf8 &&
         platform::win32::WideFromUtf8(utf8) == chinese);
  if (GetACP() == 936) {
    WCHECK(platform::IsLeadByte(0x81) && platform::IsLeadByte(0xFE) && !platform::IsLeadByte(0x80));
    WCHECK(platform::AnsiToWide("\xD6\xD0\xCE\xC4") == u"\u4E2D\u6587");
  } else if (GetACP() == 1252) {
    WCHECK(!platform::IsLeadByte(0x81));
    WCHECK(platform::AnsiToWide("\x80") == u"\u20AC");
  }
}
