// The system's own share of what the benchmark host measures for the Windows module: the
// same requests the host and the module make of the system before and after their own
// work, with no code of ours in between. It loads the given system libraries one after
// the other (pass the module's imports, in the order of its import table, as the loader
// would load them), calls OleInitialize(NULL) on this thread as the component does when
// it is made, then OleUninitialize as it does when it is deleted, and prints one line in
// the form of count_host's:
//
//   seconds=S libraries=L ole_init=I ole_uninit=U
//
// S runs from the first load to the end of OleUninitialize. Built like count_host (the
// same static runtime, psapi, no ole32 import of its own), so that both start from the
// same loaded set.
//
//   system_share LIBRARY...
#include <windows.h>

#include <cstdio>

#include "module_loader.h"

using quillet::bench::NowSeconds;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: system_share LIBRARY...\n");
    return 64;
  }
  const double start = NowSeconds();
  HMODULE ole32 = nullptr;
  for (int i = 1; i < argc; ++i) {
    HMODULE library = LoadLibraryA(argv[i]);
    if (!library) {
      std::fprintf(stderr, "system_share: LoadLibrary(%s) failed with error %lu\n", argv[i],
                   GetLastError());
      return 70;
    }
    if (lstrcmpiA(argv[i], "ole32.dll") == 0) ole32 = library;
  }
  const double loaded = NowSeconds();
  if (!ole32) {
    std::fprintf(stderr, "system_share: ole32.dll is not among the libraries\n");
    return 64;
  }
  using OleInitializeFunction = HRESULT(WINAPI*)(LPVOID);
  using OleUninitializeFunction = void(WINAPI*)();
  auto oleInitialize = reinterpret_cast<OleInitializeFunction>(
      reinterpret_cast<void*>(GetProcAddress(ole32, "OleInitialize")));
  auto oleUninitialize = reinterpret_cast<OleUninitializeFunction>(
      reinterpret_cast<void*>(GetProcAddress(ole32, "OleUninitialize")));
  if (!oleInitialize || !oleUninitialize) {
    std::fprintf(stderr, "system_share: ole32.dll lacks OleInitialize or OleUninitialize\n");
    return 70;
  }
  (void)oleInitialize(nullptr);
  const double initialized = NowSeconds();
  oleUninitialize();
  const double end = NowSeconds();
  std::printf("seconds=%.3f libraries=%.3f ole_init=%.3f ole_uninit=%.3f peak_mib=%.1f\n",
              end - start, loaded - start, initialized - loaded, end - initialized,
              quillet::bench::PeakMiB());
  return 0;
}
