// What the system needs of the operating system: OLE set-up, the system ANSI code page,
// the standard coercion of an Automation value to a string, directory search, the local
// clock and object creation. platform/posix implements it on Linux (standing in for the
// Windows settings), platform/win32 over the real Win32 and OLE API.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"

namespace quillet::platform {

// OleInitialize(NULL) / OleUninitialize on the calling thread. Results are not examined.
void OleInit();
void OleUninit();

// The system ANSI code page (936 by default on Linux; CP_ACP on Windows).
unsigned AnsiCodePage();
// True when the byte starts a two-byte character in the ANSI code page.
bool IsLeadByte(unsigned char byte);

// Narrow (ANSI code page) to UTF-16, as MultiByteToWideChar(CP_ACP, 0, ...): invalid
// bytes never stop the conversion.
std::u16string AnsiToWide(std::string_view text);
// UTF-16 to narrow, as WideCharToMultiByte(CP_ACP, 0, ..., no default character): a
// character the code page lacks becomes the code page's default character ('?').
std::string WideToAnsi(std::u16string_view text);

// VariantChangeType(&out, &value, 0, VT_BSTR) in the user's default locale. Throws
// AutomationError with the coercion's HRESULT (DISP_E_TYPEMISMATCH for null, error
// values and arrays); std::bad_alloc when memory runs out.
std::u16string CoerceToText(const automation::Variant& value);

// The names of the entries of folder matching pattern ('*' and '?', without regard to
// case), files and folders alike, with a flag per entry whether it is a folder.
// folderAndPattern is the folder text followed directly by the pattern (for example
// "D:\plans\*.xlsx" or "/data/plans/*.xlsx"). False when the search cannot start (no
// such folder, or nothing matches).
struct DirectoryEntry {
  std::string name;  // narrow, ANSI code page
  bool isFolder = false;
};
bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries);

// The current local time formatted with strftime-style format; empty on failure.
std::string FormatLocalTime(const char* format);

// Object creation behind automation::CreateObject / CreateEmbeddedApplication.
automation::DispatchPtr CreatePlatformObject(const std::string& progId);
automation::DispatchPtr CreateEmbeddedObject();

}  // namespace quillet::platform
