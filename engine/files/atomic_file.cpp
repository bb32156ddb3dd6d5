#include "engine/files/atomic_file.h"

#include <algorithm>
#include <random>

#include "automation/automation_error.h"
#include "engine/files/lock_files.h"
#include "platform/mutex.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

AtomicWriteFaults g_faults;

// The bytes go to the disk in pieces of this size.
constexpr size_t kChunkSize = size_t{1} << 20;

// Temporary files are named ".~q" + 8 hex digits of the target's name + "-" + the
// writing process's id + "-" + 4 random hex digits + ".tmp": short whatever the target's
// name (so any name that can be read can be saved), and recognisable by a later save of
// the same target, which removes one whose process has gone.
constexpr char kTemporaryStart[] = ".~q";
constexpr char kTemporaryEnd[] = ".tmp";

std::string Hex(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

// FNV-1a of the file name: the same target gives the same temporary prefix.
std::string NameTag(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return std::string(kTemporaryStart) + Hex(hash, 8) + "-";
}

// The folder part of a native path ('\' separates folders only on Windows, where
// NativePath keeps it).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder with its separator, ready for a name; empty for the current folder.
std::string FolderPrefix(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Components on several threads save at the same time; they share the generator.
platform::Mutex temporaryNameMutex;

std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t value = 0;
  {
    platform::MutexLock lock(temporaryNameMutex);
    value = random();
  }
  return FolderPrefix(target) + NameTag(NameOf(target)) +
         std::to_string(platform::CurrentProcessId()) + "-" + Hex(value, 4) + kTemporaryEnd;
}

// Removes temporary files of this target that an interrupted save left behind: those
// whose writing process is no longer running. One a live save is writing stays.
void RemoveStaleTemporaries(const std::string& target) {
  std::vector<std::string> names;
  if (!platform::ListFolder(FolderOf(target), names)) return;
  const std::string tag = NameTag(NameOf(target));
  const size_t endLength = sizeof kTemporaryEnd - 1;
  for (const std::string& name : names) {
    if (name.size() <= tag.size() + endLength || name.compare(0, tag.size(), tag) != 0 ||
        name.compare(name.size() - endLength, endLength, kTemporaryEnd) != 0)
      continue;
    const size_t dash = name.find('-', tag.size());
    if (dash == std::string::npos || dash == tag.size()) continue;
    int pid = 0;
    bool digits = true;
    for (size_t i = tag.size(); i < dash; ++i) {
      if (name[i] < '0' || name[i] > '9' || pid > 99999999) digits = false;
      else pid = pid * 10 + (name[i] - '0');
    }
    if (digits && !platform::IsProcessAlive(pid)) platform::RemoveFile(FolderPrefix(target) + name);
  }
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

void WriteAll(const std::string& named, const std::string& bytes) {
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  const std::string target = platform::FollowLinks(named);
  if (platform::IsExistingFolder(target)) Fail("The target is a folder", named);
  // Renaming over a read-only file would work on POSIX; Excel refuses to replace one.
  if (platform::IsReadOnlyFile(target)) Fail("The target file is read-only", named);
  if (!platform::IsExistingFolder(FolderOf(target))) Fail("The folder does not exist", named);
  // A file another application holds open is not replaced behind its back.
  std::string lock = LockHolderCause(named);
  if (lock.empty() && target != named) lock = LockHolderCause(target);
  if (!lock.empty()) automation::ThrowExcelError(lock);

  RemoveStaleTemporaries(target);
  std::string temporary;
  platform::NewFile file;
  // A name taken already (another save of this process) is followed by a fresh one.
  bool created = false;
  for (int attempt = 0; attempt < 8 && !created; ++attempt) {
    temporary = TemporaryName(target);
    created = file.Create(temporary, target);
  }
  if (!created) Fail("Cannot create a file in the folder", named);
  bool ok = WriteBytes(file, bytes);
  if (ok) ok = !g_faults.failSync && file.FlushToDisk();
  if (!file.Close()) ok = false;
  if (ok) ok = !g_faults.failRename && platform::ReplaceFileWith(temporary, target);
  if (!ok) {
    platform::RemoveFile(temporary);
    Fail("The file could not be written", named);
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
