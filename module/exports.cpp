// The module's three exports. No exception leaves any of them.
#include <new>

#include "component/quillet_component.h"
#include "module/application_factories.h"
#include "module/instance_registry.h"
#include "quillet/plugin.h"

using quillet::module::ClassIdBytes;
using quillet::module::ClassIdToBytes;
using quillet::module::ModuleRegistry;

namespace {
// Before any export can be called, the composition root decides which objects answer.
struct ApplicationFactoriesInstaller {
  ApplicationFactoriesInstaller() { quillet::module::RegisterApplicationFactories(); }
} applicationFactoriesInstaller;
}  // namespace

extern "C" {

QUILLET_EXPORT IPluginComponent* CreateClassInstance(const QuilletClassId* classId) {
  if (!classId) return nullptr;
  const ClassIdBytes requested = ClassIdToBytes(*classId);
  if (requested != ClassIdToBytes(ComponentClassId)) return nullptr;

  IPluginComponent* instance = nullptr;
  try {
    // A constructor that throws releases its memory by itself.
    instance = new quillet::component::QuilletComponent();
  } catch (...) {
    return nullptr;
  }
  try {
    ModuleRegistry().Record(instance, requested);
  } catch (...) {
    // Not recorded: the component must not outlive this call.
    QuilletDelete(instance);
    return nullptr;
  }
  return instance;
}

QUILLET_EXPORT void DeleteClassInstance(IPluginComponent* instance) {
  ClassIdBytes classId;
  if (!ModuleRegistry().Find(instance, classId)) return;
  const bool ours = classId == ClassIdToBytes(ComponentClassId) && instance;
  // Called from one of the host's callbacks while Execute runs: the component stays
  // listed and is destroyed when Execute returns.
  if (ours && static_cast<quillet::component::QuilletComponent*>(instance)->DeferDeletion()) return;
  if (!ModuleRegistry().Take(instance, classId)) return;
  if (ours) {
    try {
      QuilletDelete(instance);
    } catch (...) {
      // Teardown reports nothing to the host.
    }
  }
}

QUILLET_EXPORT int32_t CanUnload(void) { return ModuleRegistry().IsEmpty() ? 1 : 0; }

}  // extern "C"
