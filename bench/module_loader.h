// What the benchmark host needs from the operating system: loading the module by path,
// a monotonic clock and the peak memory of the process.
#ifndef QUILLET_BENCH_MODULE_LOADER_H
#define QUILLET_BENCH_MODULE_LOADER_H

#include <string>

#include "quillet/plugin.h"

namespace quillet::bench {

struct ModuleExports {
  IPluginComponent* (*create)(const QuilletClassId*) = nullptr;
  void (*destroy)(IPluginComponent*) = nullptr;
};

// Loads the module and finds its exports; false with a reason when it cannot.
bool LoadModule(const std::string& path, ModuleExports& exports, std::string& error);

// Seconds since an arbitrary fixed point.
double NowSeconds();

// The largest resident (working) set the process has had so far, in MiB.
double PeakMiB();

}  // namespace quillet::bench

#endif
