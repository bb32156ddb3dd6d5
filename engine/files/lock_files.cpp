#include "engine/files/lock_files.h"

#include <cstdint>

#include "automation/utf8.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

// Lock files are small; anything longer is not read for its holder.
constexpr uint64_t kMaxLockFileSize = 64 * 1024;

std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  return text.substr(start);
}

// LibreOffice writes one line "name,host,login,time,profile;" (UTF-8, ',' escaped).
std::string LibreOfficeHolder(const std::string& bytes) {
  std::string fields[3];
  size_t field = 0;
  for (size_t i = 0; i < bytes.size() && field < 3; ++i) {
    char c = bytes[i];
    if (c == '\\' && i + 1 < bytes.size()) fields[field] += bytes[++i];
    else if (c == ',' || c == ';') ++field;
    else fields[field] += c;
  }
  std::string name = Trimmed(fields[0]);
  if (name.empty()) name = Trimmed(fields[2]);
  std::string host = Trimmed(fields[1]);
  if (!name.empty() && !host.empty()) return "user " + name + " on " + host;
  if (!name.empty()) return "user " + name;
  return std::string();
}

// Excel's owner file: the user name as a length byte and that many ANSI bytes, and from
// byte 54 on as a 16-bit length and that many UTF-16 units.
std::string ExcelHolder(const std::string& bytes) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 56) {
    size_t length = byte(54) | byte(55) << 8;
    if (length > 0 && 56 + 2 * length <= bytes.size()) {
      std::u16string name;
      for (size_t i = 0; i < length; ++i)
        name += static_cast<char16_t>(byte(56 + 2 * i) | byte(57 + 2 * i) << 8);
      std::string text = Trimmed(automation::ToUtf8(name));
      if (!text.empty()) return "user " + text;
    }
  }
  if (!bytes.empty()) {
    size_t length = byte(0);
    if (length > 0 && 1 + length <= bytes.size()) {
      std::string text = Trimmed(automation::ToUtf8(platform::AnsiToWide(bytes.substr(1, length))));
      if (!text.empty()) return "user " + text;
    }
  }
  return std::string();
}

}  // namespace

std::string LockHolderCause(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::string();
  const struct {
    std::string lockName;
    const char* application;
    std::string (*holder)(const std::string&);
  } locks[] = {
      {".~lock." + name + "#", "LibreOffice", LibreOfficeHolder},
      {"~$" + name, "Excel", ExcelHolder},
  };
  for (const auto& lock : locks) {
    const std::string lockPath = folder + lock.lockName;
    if (!platform::StampOfFile(lockPath).exists) continue;
    std::string bytes;
    platform::FileProblem problem;
    platform::ReadWholeFile(lockPath, kMaxLockFileSize, bytes, problem);
    std::string who = lock.holder(bytes);
    return "'" + path + "' is locked by " + lock.application + (who.empty() ? "" : " (" + who + ")") +
           " through " + lock.lockName +
           "; close it there, or remove the lock file if no application holds it";
  }
  return std::string();
}

}  // namespace quillet::engine::formats
