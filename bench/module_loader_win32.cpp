#include <windows.h>
#include <psapi.h>

#include "module_loader.h"

namespace quillet::bench {

bool LoadModule(const std::string& path, ModuleExports& exports, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return false;
  }
  exports.create = reinterpret_cast<decltype(exports.create)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateClassInstance")));
  exports.destroy = reinterpret_cast<decltype(exports.destroy)>(
      reinterpret_cast<void*>(GetProcAddress(module, "DeleteClassInstance")));
  if (!exports.create || !exports.destroy) {
    error = "the module lacks CreateClassInstance or DeleteClassInstance";
    return false;
  }
  return true;
}

double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

double PeakMiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return counters.PeakWorkingSetSize / 1048576.0;
}

}  // namespace quillet::bench
