// A minimal host for the tests of this folder: the module loaded with dlopen, its three
// exports, and UTF-8 <-> UTF-16 helpers for the texts that cross the boundary.
#pragma once

#include <dlfcn.h>

#include <string>

#include "quillet/plugin.h"
#include "support/test_support.h"

namespace quillet::testing {

struct ModuleExports {
  IPluginComponent* (*create)(const QuilletClassId*) = nullptr;
  void (*destroy)(IPluginComponent*) = nullptr;
  int32_t (*canUnload)() = nullptr;
  void* handle = nullptr;

  // Loads the built module; false when it cannot be loaded.
  bool Load() {
    handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreateClassInstance"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(handle, "DeleteClassInstance"));
    canUnload = reinterpret_cast<decltype(canUnload)>(dlsym(handle, "CanUnload"));
    return create && destroy && canUnload;
  }
  ~ModuleExports() {
    if (handle) dlclose(handle);
  }
};

// ASCII texts only: enough for parameters and the messages the tests compare.
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
inline std::string Narrow(const QuilletChar* text) {
  std::string out;
  for (const QuilletChar* c = text; *c; ++c) out += *c < 128 ? static_cast<char>(*c) : '?';
  return out;
}

inline void SetOption(IPluginComponent* component, const std::string& name, const std::string& value,
                      int32_t kind = 4) {
  const std::u16string n = Wide(name), v = Wide(value);
  component->SetParameter(reinterpret_cast<const QuilletChar*>(n.c_str()),
                          reinterpret_cast<const QuilletChar*>(v.c_str()), kind);
}

}  // namespace quillet::testing
