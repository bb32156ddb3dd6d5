#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>

#include "module_loader.h"

namespace quillet::bench {

bool LoadModule(const std::string& path, ModuleExports& exports, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = dlerror();
    return false;
  }
  exports.create = reinterpret_cast<decltype(exports.create)>(dlsym(module, "CreateClassInstance"));
  exports.destroy = reinterpret_cast<decltype(exports.destroy)>(dlsym(module, "DeleteClassInstance"));
  if (!exports.create || !exports.destroy) {
    error = "the module lacks CreateClassInstance or DeleteClassInstance";
    return false;
  }
  return true;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace quillet::bench
