#include "engine/files/atomic_file.h"

#include <algorithm>
#include <random>

#include "automation/automation_error.h"
#include "platform/mutex.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

AtomicWriteFaults g_faults;

// The bytes go to the disk in pieces of this size.
constexpr size_t kChunkSize = size_t{1} << 20;

// Components on several threads save at the same time; they share the generator.
platform::Mutex temporaryNameMutex;

std::string TemporaryName(const std::string& path) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix = ".~quillet";
  uint64_t value = 0;
  {
    platform::MutexLock lock(temporaryNameMutex);
    value = random();
  }
  for (int i = 0; i < 12; ++i, value >>= 4) suffix += kDigits[value & 15];
  suffix += ".tmp";
  return path + suffix;
}

// The folder part of a native path ('\' separates folders only on Windows, where
// NativePath keeps it).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  automation::ThrowExcelError(what + ": " + path);
}

// Writes the bytes to the new file, honouring an injected "disk full".
bool WriteBytes(platform::NewFile& file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t want = std::min(bytes.size() - done, kChunkSize);
    if (g_faults.failAfterBytes >= 0) {
      size_t limit = static_cast<size_t>(g_faults.failAfterBytes);
      if (done >= limit) return false;
      want = std::min(want, limit - done);
    }
    if (!file.Write(bytes.data() + done, want)) return false;
    done += want;
  }
  return true;
}

void WriteAll(const std::string& target, const std::string& bytes) {
  if (platform::IsExistingFolder(target)) Fail("The target is a folder", target);
  // Renaming over a read-only file would work on POSIX; Excel refuses to replace one.
  if (platform::IsReadOnlyFile(target)) Fail("The target file is read-only", target);
  if (!platform::IsExistingFolder(FolderOf(target))) Fail("The folder does not exist", target);

  std::string temporary = TemporaryName(target);
  platform::NewFile file;
  if (!file.Create(temporary)) Fail("Cannot create a file in the folder", target);
  bool ok = WriteBytes(file, bytes);
  if (ok) ok = !g_faults.failSync && file.FlushToDisk();
  if (!file.Close()) ok = false;
  if (ok) ok = !g_faults.failRename && platform::ReplaceFileWith(temporary, target);
  if (!ok) {
    platform::RemoveFile(temporary);
    Fail("The file could not be written", target);
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string target = platform::NativePath(path);
  if (target.empty()) Fail("No file name", path);
  WriteAll(target, bytes);
}

void SetAtomicWriteFaultsForTesting(const AtomicWriteFaults& faults) { g_faults = faults; }

}  // namespace quillet::engine::formats
