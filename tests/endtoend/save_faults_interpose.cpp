#include "endtoend/save_faults_interpose.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillet::testing {
namespace {

std::atomic<SaveFault> g_fault{SaveFault::None};
std::atomic<int> g_hits{0};
std::mutex g_folderLock;
std::string g_folder;  // with a trailing '/'

// Bytes a file may take before the disk is "full": enough for a zip header, so the
// failure comes in the middle of the file.
constexpr long kBytesBeforeFull = 100;

bool Below(const char* path) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  return path && std::strncmp(path, g_folder.c_str(), g_folder.size()) == 0;
}

bool FdBelow(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlink, link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return Below(target);
}

// Bytes written so far to files below the folder while DiskFull is armed.
std::atomic<long> g_written{0};

}  // namespace

void ArmSaveFault(SaveFault fault, const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  }
  g_hits = 0;
  g_written = 0;
  g_fault = fault;
}

int SaveFaultHits() { return g_hits; }

}  // namespace quillet::testing

using quillet::testing::SaveFault;

// Default visibility: the program exports these, and the module binds to them.
#define QUILLET_EXPORTED __attribute__((visibility("default")))

extern "C" {

QUILLET_EXPORTED ssize_t write(int fd, const void* data, size_t size) {
  using namespace quillet::testing;
  if (g_fault == SaveFault::DiskFull && fd > 2 && FdBelow(fd)) {
    long room = kBytesBeforeFull - g_written;
    if (room <= 0) {
      ++g_hits;
      errno = ENOSPC;
      return -1;
    }
    if (size > static_cast<size_t>(room)) size = static_cast<size_t>(room);
    g_written += static_cast<long>(size);
  }
  return syscall(SYS_write, fd, data, size);
}

QUILLET_EXPORTED int open(const char* path, int flags, ...) {
  using namespace quillet::testing;
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (g_fault == SaveFault::FolderReadOnly && (flags & O_CREAT) && Below(path)) {
    ++g_hits;
    errno = EACCES;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

QUILLET_EXPORTED int rename(const char* from, const char* to) {
  using namespace quillet::testing;
  if (g_fault == SaveFault::RenameFails && Below(to)) {
    ++g_hits;
    errno = EIO;
    return -1;
  }
  if (g_fault == SaveFault::KilledAtRename && Below(to)) ::kill(::getpid(), SIGKILL);
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

}  // extern "C"
