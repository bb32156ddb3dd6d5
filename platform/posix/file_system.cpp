// Files over the POSIX API: whole-file reads and the steps of a safe replace.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// The permissions a new file gets: 0666 less the process's umask, read without
// changing it where the system tells (changing it would race with other threads).
mode_t NewFileMode() {
  mode_t mask = 022;
  bool known = false;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        known = true;
        break;
      }
    }
    std::fclose(status);
  }
  if (!known) {
    mask = ::umask(022);
    ::umask(mask);
  }
  return 0666 & ~mask;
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

bool HoldsNoFile(const std::string& utf8Path) {
  struct stat info;
  if (::lstat(utf8Path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISLNK(info.st_mode) && ::stat(utf8Path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && info.st_size == 0;
}

FileStamp StampOfFile(const std::string& utf8Path) {
  FileStamp stamp;
  struct stat info;
  if (::stat(utf8Path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                   static_cast<uint64_t>(info.st_mtim.tv_nsec);
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.index = static_cast<uint64_t>(info.st_ino);
  return stamp;
}

std::string FollowLinks(const std::string& utf8Path) {
  std::string path = utf8Path;
  // As the system does, a chain longer than this is taken for a loop.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;
}

bool ListFolder(const std::string& utf8Folder, std::vector<std::string>& names) {
  names.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(utf8Folder.c_str()), ::closedir);
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  return true;
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool IsProcessAlive(int processId) {
  if (processId <= 0) return false;
  // EPERM: the process exists but belongs to another user.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

NewFile::~NewFile() { Close(); }

bool NewFile::Create(const std::string& utf8Path, const std::string& replacedUtf8) {
  Close();
  struct stat replaced;
  const bool replacing = ::stat(replacedUtf8.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  // Private from the first byte; the final permissions are set before anything is written
  // when a file is replaced, and at Close for a new one.
  int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  finalMode_ = -1;
  if (!replacing) {
    finalMode_ = static_cast<int>(NewFileMode());
    return true;
  }
  bool ok = true;
  // Only the superuser may give a file away; the owner keeps the group where allowed.
  if (::geteuid() == 0) {
    ok = ::fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
  } else if (replaced.st_gid != ::getegid()) {
    (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  // After fchown, which may clear the set-id bits.
  if (ok) ok = ::fchmod(fd, replaced.st_mode & 07777) == 0;
  if (!ok) {
    Close();
    ::unlink(utf8Path.c_str());
    return false;
  }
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
  bool ok = finalMode_ < 0 || ::fchmod(fd, static_cast<mode_t>(finalMode_)) == 0;
  finalMode_ = -1;
  return ::close(fd) == 0 && ok;
}

bool ReplaceFileWith(const std::string& fromUtf8, const std::string& toUtf8) {
  if (::rename(fromUtf8.c_str(), toUtf8.c_str()) != 0) return false;
  // A failure here no longer affects the saved bytes.
  FlushFolder(FolderOf(toUtf8));
  return true;
}

bool RemoveFile(const std::string& utf8Path) { return ::unlink(utf8Path.c_str()) == 0; }

}  // namespace quillet::platform
