/*
 * Writes the current local time through a strftime pattern.
 */
#include <ctime>

#include "platform/platform.h"

namespace quillet::platform {

std::string FormatLocalTime(const char* format) {
  if (format == nullptr) return std::string();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::string();
  char buffer[512];
  // Returns 0 when the text and its NUL exceed the buffer, which makes the result empty.
  size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

}  // namespace quillet::platform
