// What the system needs of the operating system: OLE set-up, the system ANSI code page,
// the standard coercion of an Automation value to a string, directory search, files, the
// local clock. platform/posix implements it on Linux (standing in for the Windows
// settings), platform/win32 over the real Win32 and OLE API. It knows nothing of the
// embedded engine: which object answers "Excel.Application" is the module's decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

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
// The same into out, reusing its storage (for many short texts in a row).
void AnsiToWideInto(std::string_view text, std::u16string& out);
// UTF-16 to narrow, as WideCharToMultiByte(CP_ACP, 0, ..., no default character): a
// character the code page lacks becomes the code page's default character ('?').
std::string WideToAnsi(std::u16string_view text);
// The same, and lost := whether the narrow text fails to spell the wide one (a default
// character or a best-fit substitute was used).
std::string WideToAnsi(std::u16string_view text, bool& lost);
// Bytes in the given Windows code page to UTF-16, as MultiByteToWideChar(codePage, 0,
// ...). False (out untouched) when the platform has no table for that code page.
bool CodePageToWide(unsigned codePage, std::string_view bytes, std::u16string& out);

// VariantChangeType(&out, &value, 0, VT_BSTR) in the user's default locale. Throws
// AutomationError with the coercion's HRESULT (DISP_E_TYPEMISMATCH for null, error
// values and arrays); std::bad_alloc when memory runs out.
std::u16string CoerceToText(const automation::Variant& value);
// The same coercion followed by WideToAnsi, in one step: texts and, where the coercion's
// text is known to be ASCII, numbers skip the temporary wide string.
std::string CoerceToAnsi(const automation::Variant& value);
// The same into out, reusing its storage (for the many cells of a read).
void CoerceToAnsiInto(const automation::Variant& value, std::string& out);

// The names of the entries of folder matching pattern ('*' and '?', without regard to
// case), files and folders alike, with a flag per entry whether it is a folder.
// folderAndPattern is the folder text followed directly by the pattern (for example
// "D:\plans\*.xlsx" or "/data/plans/*.xlsx"). False when the search cannot start (no
// such folder, or nothing matches).
struct DirectoryEntry {
  std::string name;  // narrow, ANSI code page
  bool isFolder = false;
  bool spelled = true;  // false when the code page cannot spell the real name
};
bool FindFiles(const std::string& folderAndPattern, std::vector<DirectoryEntry>& entries);
// The separator that goes between a folder and a name added to it: '\' on Windows, '/'
// elsewhere (where '\' is an ordinary character of a file name).
char FolderSeparator();

// --- files --------------------------------------------------------------------------
// Paths are UTF-8 in the platform's own form (see NativePath).

// The path with every '\' turned into the platform's folder separator (only on POSIX,
// where '\' is otherwise an ordinary file-name character; Windows takes both).
std::string NativePath(const std::string& utf8Path);

// Why a file could not be read.
enum class FileProblem {
  None,
  Missing,     // no such file (or not an ordinary file)
  IsFolder,    // the path names a folder
  TooLarge,    // the file is longer than the limit given
  Unreadable,  // it exists but cannot be opened or read
};
// The whole content of the ordinary file at utf8Path into bytes. False, with problem set,
// when it cannot be read; a file longer than maxBytes is refused without reading it all.
bool ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes, std::string& bytes,
                   FileProblem& problem);

// True when the path names an existing folder.
bool IsExistingFolder(const std::string& utf8Path);
// True when the path names an existing file that may not be written: on Windows the
// read-only attribute; on POSIX a file without write permission for the caller or
// without any write permission bit (so even for the superuser).
bool IsReadOnlyFile(const std::string& utf8Path);

// True when nothing a user could lose is at the path: no entry at all, a symbolic link
// that leads nowhere, or an empty file.
bool HoldsNoFile(const std::string& utf8Path);

// What tells one version of a file from another: size, modification time and identity
// (device and file number). exists is false when no file is there.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  uint64_t modified = 0;  // nanoseconds or 100-ns ticks, only compared
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && size == o.size && modified == o.modified &&
           device == o.device && index == o.index;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp StampOfFile(const std::string& utf8Path);

// The path of the file that utf8Path leads to once symbolic links at its end are followed
// (a link's relative target is taken from the link's folder); the path itself when it is
// no link. A link that leads nowhere gives the path it names.
std::string FollowLinks(const std::string& utf8Path);

// The names (UTF-8) of the entries of a folder, without "." and "..". False when the
// folder cannot be listed.
bool ListFolder(const std::string& utf8Folder, std::vector<std::string>& names);

// This process's id, and whether a process with that id is running on this machine.
int CurrentProcessId();
bool IsProcessAlive(int processId);

// A new file being written, closed when it goes out of scope.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file; fails when it exists already. From its first byte it has the
  // permissions (and, for the superuser, the owner and group) of the file at
  // replacedUtf8 when one is there; otherwise it is private to its owner until Close
  // gives it the permissions a new file gets. (POSIX; Windows files take the folder's.)
  bool Create(const std::string& utf8Path, const std::string& replacedUtf8);
  // Writes all of the bytes, or returns false.
  bool Write(const char* data, size_t size);
  // Makes the written bytes durable on disk.
  bool FlushToDisk();
  // Closes the file; false when closing reports an error.
  bool Close();

 private:
  intptr_t handle_ = -1;  // file descriptor or HANDLE; -1 when closed
  int finalMode_ = -1;    // POSIX: permissions Close sets on a new file; -1 none
};

// Renames the file at from over the file at to, replacing it in one step, and makes the
// rename durable.
bool ReplaceFileWith(const std::string& fromUtf8, const std::string& toUtf8);
// Deletes a file; false when it could not be deleted.
bool RemoveFile(const std::string& utf8Path);

// The current local time formatted with strftime-style format; empty on failure.
std::string FormatLocalTime(const char* format);

// --- memory -------------------------------------------------------------------------
// Hands the memory that the process has freed but the C library's allocator still keeps
// back to the system (after a large read has dropped its buffers): the allocator keeps
// freed blocks between live ones, which would otherwise still count as the process's
// memory. It walks the free blocks, so it is for after large jobs, not for every call.
void ReturnFreedMemory();

}  // namespace quillet::platform
