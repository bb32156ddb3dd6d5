// Helpers shared by the test programs.
#pragma once

#include <string>

namespace quillet::testing {

// The repository's folder (QUILLET_SOURCE_DIR) and the build folder (QUILLET_BUILD_DIR).
std::string SourceDir();
std::string BuildDir();
// The built module (QUILLET_MODULE).
std::string ModulePath();
// A fresh, empty folder below the system's temporary folder, unique to this call.
std::string MakeTempDir(const std::string& tag);
// Runs a shell command; returns its exit status.
int RunCommand(const std::string& command);
// The interpreter that has the Debian python3-openpyxl package.
std::string Python();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace quillet::testing
