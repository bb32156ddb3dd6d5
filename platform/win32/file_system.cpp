// Files over the wide Win32 API: whole-file reads and the steps of a safe replace.
#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {

// wchar_t is 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
std::wstring WidePath(const std::string& utf8) {
  std::u16string wide = win32::WideFromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Windows takes '\' and '/' alike.
std::string NativePath(const std::string& utf8Path) { return utf8Path; }

// Returns true only when the file was read to its end; otherwise bytes is empty and problem says
// why. A file of exactly maxBytes is accepted.
bool ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes, std::string& bytes,
                   FileProblem& problem) {
  bytes.clear();
  problem = FileProblem::None;
  std::wstring wide = WidePath(utf8Path);
  // Asked before opening, because CreateFileW without backup semantics refuses a folder with an
  // error that would read as Unreadable.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                      error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
                  ? FileProblem::Missing
                  : FileProblem::Unreadable;
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    problem = FileProblem::IsFolder;
    return false;
  }
  // Sharing everything lets the read succeed while another program has the file open for writing,
  // and does not stop others from renaming or deleting it.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The file can vanish between the attribute check and the open.
    problem = GetLastError() == ERROR_FILE_NOT_FOUND ? FileProblem::Missing
                                                     : FileProblem::Unreadable;
    return false;
  }
  LARGE_INTEGER size;
  // Pipes and devices have no fixed size to check against the limit, so only disk files are read.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    problem = FileProblem::Unreadable;
  } else if (static_cast<uint64_t>(size.QuadPart) > maxBytes) {
    problem = FileProblem::TooLarge;
  } else {
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[1 << 16];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        problem = FileProblem::Unreadable;
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (n == 0) break;
      // The file may have grown since it was measured.
      if (bytes.size() + n > maxBytes) {
        // With maxBytes 100000, a file measured at 90000 that has grown to 110000 gives 65536
        // bytes, then 44464; the sum is over the limit and the second block is not appended.
        problem = FileProblem::TooLarge;
        break;
      }
      bytes.append(buffer, n);
    }
  }
  CloseHandle(file);
  // The handle is closed on success and failure alike before this point, and a partial read is
  // thrown away.
  if (problem != FileProblem::None) {
    bytes.clear();
    return false;
  }
  return true;
}

// Attributes that cannot be read, for whatever reason, count as no folder.
bool IsExistingFolder(const std::string& utf8Path) {
  DWORD attributes = GetFileAttributesW(WidePath(utf8Path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnlyFile(const std::string& utf8Path) {
  DWORD attributes = GetFileAttributesW(WidePath(utf8Path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

// True when nothing is there or the file has zero bytes. Any doubt, such as denied access, gives
// false, so a caller does not take an unreadable file for an empty one.
bool HoldsNoFile(const std::string& utf8Path) {
  std::wstring wide = WidePath(utf8Path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // The size found above is that of the link itself, so it cannot tell whether the target is
  // empty.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link: what it leads to decides.
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // A link whose target is gone holds no file either.
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    LARGE_INTEGER size;
    bool empty = GetFileSizeEx(file, &size) && size.QuadPart == 0;
    CloseHandle(file);
    return empty;
  }
  return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

// On failure the stamp is returned as default-constructed; exists is set only once the details
// have been read. Backup semantics allow folders to be opened too.
FileStamp StampOfFile(const std::string& utf8Path) {
  FileStamp stamp;
  HANDLE file = CreateFileW(WidePath(utf8Path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    stamp.exists = true;
    // The halves join into 64 bits: high 1 and low 5 give 4294967301.
    stamp.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    // Volume and index together identify the file itself, so two hard links to it agree in both.
    stamp.device = info.dwVolumeSerialNumber;
    stamp.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(file);
  return stamp;
}

// Whenever the real path cannot be found, the path comes back as given, so the result is usable
// for files that do not exist yet.
std::string FollowLinks(const std::string& utf8Path) {
  std::wstring wide = WidePath(utf8Path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return utf8Path;
  // The system follows a link when opening; the handle then names the real file. (Not
  // every file system marks a link as a reparse point, so every file is asked.)
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return utf8Path;
  std::wstring real(MAX_PATH + 1, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, &real[0], static_cast<DWORD>(real.size()), 0);
  // On success the length leaves out the terminator and is below the buffer size; a buffer too
  // small gives the needed size instead, hence the second call.
  if (length >= real.size()) {
    real.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(file, &real[0], static_cast<DWORD>(real.size()), 0);
  }
  CloseHandle(file);
  // Zero is a failure; a length still too large means the path grew between the two calls.
  if (length == 0 || length >= real.size()) return utf8Path;
  real.resize(length);
  // \\?\UNC\server\share\a becomes \\server\share\a, and \\?\C:\a becomes C:\a. The UNC form is
  // tested first because it also begins with the shorter prefix.
  if (real.rfind(L"\\\\?\\UNC\\", 0) == 0) real = L"\\\\" + real.substr(8);
  else if (real.rfind(L"\\\\?\\", 0) == 0) real = real.substr(4);
  return win32::Utf8FromWide(std::u16string(real.begin(), real.end()));
}

bool ListFolder(const std::string& utf8Folder, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = utf8Folder;
  // C:\data becomes C:\data\*, while an empty folder becomes * and lists the current directory.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(pattern).c_str(), &found);
  // No match at all, as in an empty drive root without . and .. entries, is an empty list and not
  // a failure.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") names.push_back(win32::Utf8FromWide(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

bool IsProcessAlive(int processId) {
  if (processId <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(processId));
  // Denied access: the process exists but belongs to someone else.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // A process that has ended can still be opened while someone holds a handle to it, so the exit
  // code decides.
  bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

// The result of this Close is lost; a caller that must know of a failure calls Close itself first.
NewFile::~NewFile() { Close(); }

// Windows files take their permissions from the folder they are made in, as the file
// they replace did.
bool NewFile::Create(const std::string& utf8Path, const std::string& /*replacedUtf8*/) {
  Close();
  // CREATE_NEW fails if the name is taken, so an existing file is never overwritten, and share
  // mode 0 keeps others out until Close.
  HANDLE file = CreateFileW(WidePath(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool NewFile::Write(const char* data, size_t size) {
  if (handle_ == -1) return false;
  while (size > 0) {
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB; 2.5 MiB
    // takes at least three writes.
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
    DWORD written = 0;
    // A write that succeeds with zero bytes counts as failure, or the loop would not end.
    if (!WriteFile(AsHandle(handle_), data, want, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool NewFile::FlushToDisk() { return handle_ != -1 && FlushFileBuffers(AsHandle(handle_)); }

bool NewFile::Close() {
  if (handle_ == -1) return true;
  HANDLE file = AsHandle(handle_);
  // Reset before closing, so that a later Close or the destructor cannot close the same handle
  // twice.
  handle_ = -1;
  return CloseHandle(file) != 0;
}

// A NewFile at fromUtf8 must be closed first, since its share mode 0 blocks the move. Without
// MOVEFILE_COPY_ALLOWED a move to another volume fails, so both paths belong on one volume.
bool ReplaceFileWith(const std::string& fromUtf8, const std::string& toUtf8) {
  return MoveFileExW(WidePath(fromUtf8).c_str(), WidePath(toUtf8).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& utf8Path) {
  return DeleteFileW(WidePath(utf8Path).c_str()) != 0;
}

}  // namespace quillet::platform
