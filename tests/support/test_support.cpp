#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace quillet::testing {

namespace {
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
}  // namespace

std::string SourceDir() { return Env("QUILLET_SOURCE_DIR", "."); }
std::string BuildDir() { return Env("QUILLET_BUILD_DIR", "build"); }
std::string ModulePath() { return Env("QUILLET_MODULE", "build/libquillet.so"); }

std::string MakeTempDir(const std::string& tag) {
  std::string base = Env("TMPDIR", "/tmp");
  std::string pattern = base + "/quillet-" + tag + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Python() { return Env("QUILLET_PYTHON", "/usr/bin/python3"); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace quillet::testing
