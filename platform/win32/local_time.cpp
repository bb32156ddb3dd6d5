// The local clock.
#include <ctime>

#include "platform/platform.h"

namespace quillet::platform {

std::string FormatLocalTime(const char* format) {
  if (!format) return std::string();
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);  // msvcrt keeps the result per thread
  if (!local) return std::string();
  char buffer[256];
  size_t length = std::strftime(buffer, sizeof buffer, format, local);
  return std::string(buffer, length);
}

}  // namespace quillet::platform
