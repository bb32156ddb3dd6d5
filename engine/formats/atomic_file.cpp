#include "engine/formats/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "automation/automation_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillet::engine::formats {

namespace {

AtomicWriteFaults g_faults;

std::string TemporaryName(const std::string& path) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix = ".~quillet";
  uint64_t value = random();
  for (int i = 0; i < 12; ++i, value >>= 4) suffix += kDigits[value & 15];
  suffix += ".tmp";
  return path + suffix;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  automation::ThrowExcelError(what + ": " + path);
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

void WriteAll(const std::string& target, const std::string& bytes) {
  std::wstring wideTarget = Wide(target);
  DWORD attributes = GetFileAttributesW(wideTarget.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) Fail("The target is a folder", target);
    if (attributes & FILE_ATTRIBUTE_READONLY) Fail("The target file is read-only", target);
  }
  std::string temporary = TemporaryName(target);
  std::wstring wideTemporary = Wide(temporary);
  HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("Cannot create a file in the folder", target);
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    size_t want = std::min<size_t>(bytes.size() - done, 1 << 20);
    if (g_faults.failAfterBytes >= 0) {
      size_t room = g_faults.failAfterBytes > static_cast<int64_t>(done)
                        ? static_cast<size_t>(g_faults.failAfterBytes) - done : 0;
      if (room == 0) { ok = false; break; }
      want = std::min(want, room);
    }
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, static_cast<DWORD>(want), &written, nullptr) &&
         written == want;
    done += written;
  }
  if (ok) ok = !g_faults.failSync && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) {
    ok = !g_faults.failRename &&
         MoveFileExW(wideTemporary.c_str(), wideTarget.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!ok) {
    DeleteFileW(wideTemporary.c_str());
    Fail("The file could not be written", target);
  }
}

#else

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteChunk(int fd, const char* data, size_t size, size_t& done) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(const std::string& target, const std::string& bytes) {
  struct stat info;
  bool replacing = false;
  mode_t previousMode = 0;
  if (::stat(target.c_str(), &info) == 0) {
    replacing = true;
    previousMode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) Fail("The target is a folder", target);
    // Renaming over a read-only file works on POSIX; Excel refuses to replace one. A
    // file without any write permission counts as read-only even for the superuser.
    if (::access(target.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0)
      Fail("The target file is read-only", target);
  }
  std::string folder = FolderOf(target);
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    Fail("The folder does not exist", target);

  std::string temporary = TemporaryName(target);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Fail("Cannot create a file in the folder", target);

  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    size_t want = std::min<size_t>(bytes.size() - done, 1 << 20);
    if (g_faults.failAfterBytes >= 0) {
      size_t limit = static_cast<size_t>(g_faults.failAfterBytes);
      if (done >= limit) {
        errno = ENOSPC;
        ok = false;
        break;
      }
      want = std::min(want, limit - done);
    }
    ok = WriteChunk(fd, bytes.data() + done, want, done);
  }
  // A replaced file keeps its permissions.
  if (ok && replacing) ok = ::fchmod(fd, previousMode) == 0;
  if (ok) ok = !g_faults.failSync && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = !g_faults.failRename && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    Fail("The file could not be written", target);
  }
  // Make the rename itself durable; a failure here no longer affects the saved bytes.
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

#endif

}  // namespace

std::string NativePath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
#endif
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string target = NativePath(path);
  if (target.empty()) Fail("No file name", path);
  WriteAll(target, bytes);
}

void SetAtomicWriteFaultsForTesting(const AtomicWriteFaults& faults) { g_faults = faults; }

}  // namespace quillet::engine::formats
