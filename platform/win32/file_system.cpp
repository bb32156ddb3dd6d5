// Files over the wide Win32 API: whole-file reads and the steps of a safe replace.
#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {

std::wstring WidePath(const std::string& utf8) {
  std::u16string wide = win32::WideFromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Windows takes '\' and '/' alike.
std::string NativePath(const std::string& utf8Path) { return utf8Path; }

bool ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes, std::string& bytes,
                   FileProblem& problem) {
  bytes.clear();
  problem = FileProblem::None;
  std::wstring wide = WidePath(utf8Path);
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
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = GetLastError() == ERROR_FILE_NOT_FOUND ? FileProblem::Missing
                                                     : FileProblem::Unreadable;
    return false;
  }
  LARGE_INTEGER size;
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
      if (n == 0) break;
      // The file may have grown since it was measured.
      if (bytes.size() + n > maxBytes) {
        problem = FileProblem::TooLarge;
        break;
      }
      bytes.append(buffer, n);
    }
  }
  CloseHandle(file);
  if (problem != FileProblem::None) {
    bytes.clear();
    return false;
  }
  return true;
}

bool IsExistingFolder(const std::string& utf8Path) {
  DWORD attributes = GetFileAttributesW(WidePath(utf8Path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnlyFile(const std::string& utf8Path) {
  DWORD attributes = GetFileAttributesW(WidePath(utf8Path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

NewFile::~NewFile() { Close(); }

bool NewFile::Create(const std::string& utf8Path) {
  Close();
  HANDLE file = CreateFileW(WidePath(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool NewFile::Write(const char* data, size_t size) {
  if (handle_ == -1) return false;
  while (size > 0) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
    DWORD written = 0;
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
  handle_ = -1;
  return CloseHandle(file) != 0;
}

bool ReplaceFileWith(const std::string& fromUtf8, const std::string& toUtf8) {
  return MoveFileExW(WidePath(fromUtf8).c_str(), WidePath(toUtf8).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& utf8Path) {
  return DeleteFileW(WidePath(utf8Path).c_str()) != 0;
}

}  // namespace quillet::platform
