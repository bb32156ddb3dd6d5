// The texts of `quillet --help`.
#pragma once

#include <string>

namespace quillet::host {

// The host's own exit statuses, apart from the job's result codes.
constexpr int kExitNoFunction = 2;  // no function, or one the module does not know
constexpr int kExitUsage = 64;
constexpr int kExitBadTable = 65;
constexpr int kExitModule = 70;

// Usage, the functions with one line each, the host's options and the exit statuses.
std::string UsageText();

}  // namespace quillet::host
