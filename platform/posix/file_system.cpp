// Files over the POSIX API: whole-file reads and the steps of a safe replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace quillet::platform {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder so that a rename inside it survives a crash.
void FlushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string NativePath(const std::string& utf8Path) {
  std::string out = utf8Path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes, std::string& bytes,
                   FileProblem& problem) {
  bytes.clear();
  problem = FileProblem::None;
  struct stat info;
  if (::stat(utf8Path.c_str(), &info) != 0) {
    problem = errno == ENOENT || errno == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    problem = FileProblem::IsFolder;
    return false;
  }
  // A pipe or device could block or never end.
  if (!S_ISREG(info.st_mode)) {
    problem = FileProblem::Missing;
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    problem = FileProblem::TooLarge;
    return false;
  }
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? FileProblem::Missing : FileProblem::Unreadable;
    return false;
  }
  bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = FileProblem::Unreadable;
      break;
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      problem = FileProblem::TooLarge;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (problem != FileProblem::None) {
    bytes.clear();
    return false;
  }
  return true;
}

bool IsExistingFolder(const std::string& utf8Path) {
  struct stat info;
  return ::stat(utf8Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsReadOnlyFile(const std::string& utf8Path) {
  struct stat info;
  if (::stat(utf8Path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::access(utf8Path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0;
}

NewFile::~NewFile() { Close(); }

bool NewFile::Create(const std::string& utf8Path) {
  Close();
  int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool NewFile::Write(const char* data, size_t size) {
  if (handle_ < 0) return false;
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool NewFile::FlushToDisk() { return handle_ >= 0 && ::fsync(static_cast<int>(handle_)) == 0; }

bool NewFile::Close() {
  if (handle_ < 0) return true;
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) == 0;
}

bool ReplaceFileWith(const std::string& fromUtf8, const std::string& toUtf8) {
  // A replaced file keeps its permissions.
  struct stat info;
  if (::stat(toUtf8.c_str(), &info) == 0 && ::chmod(fromUtf8.c_str(), info.st_mode & 07777) != 0)
    return false;
  if (::rename(fromUtf8.c_str(), toUtf8.c_str()) != 0) return false;
  // A failure here no longer affects the saved bytes.
  FlushFolder(FolderOf(toUtf8));
  return true;
}

bool RemoveFile(const std::string& utf8Path) { return ::unlink(utf8Path.c_str()) == 0; }

}  // namespace quillet::platform
