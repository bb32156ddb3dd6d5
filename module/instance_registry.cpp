#include "module/instance_registry.h"

#include <cstring>

#include "component/quillet_component.h"

namespace quillet::module {

namespace {
// A namespace-scope object: constructed during the module's static initialisation,
// before any export can be called, and destroyed at unload.
InstanceRegistry theRegistry;

// A component destroyed through its own slot 0 instead of DeleteClassInstance leaves
// the registry too, so that CanUnload does not count a dead instance.
void ForgetInstance(IPluginComponent* instance) {
  ClassIdBytes ignored;
  theRegistry.Take(instance, ignored);
}

struct InstanceEndHookInstaller {
  InstanceEndHookInstaller() { component::SetInstanceEndHook(&ForgetInstance); }
  ~InstanceEndHookInstaller() { component::SetInstanceEndHook(nullptr); }
} hookInstaller;
}  // namespace

ClassIdBytes ClassIdToBytes(const QuilletClassId& id) {
  static_assert(sizeof(QuilletClassId) == 16, "class identifier layout");
  ClassIdBytes bytes;
  std::memcpy(bytes.data(), &id, bytes.size());
  return bytes;
}

void InstanceRegistry::Record(IPluginComponent* instance, const ClassIdBytes& classId) {
  platform::MutexLock lock(mutex_);
  entries_[instance] = classId;
}

bool InstanceRegistry::Find(IPluginComponent* instance, ClassIdBytes& classId) const {
  platform::MutexLock lock(mutex_);
  const auto found = entries_.find(instance);
  if (found == entries_.end()) return false;
  classId = found->second;
  return true;
}

bool InstanceRegistry::Take(IPluginComponent* instance, ClassIdBytes& classId) {
  platform::MutexLock lock(mutex_);
  const auto found = entries_.find(instance);
  if (found == entries_.end()) return false;
  classId = found->second;
  entries_.erase(found);
  return true;
}

bool InstanceRegistry::IsEmpty() const {
  platform::MutexLock lock(mutex_);
  return entries_.empty();
}

size_t InstanceRegistry::Count() const {
  platform::MutexLock lock(mutex_);
  return entries_.size();
}

InstanceRegistry& ModuleRegistry() { return theRegistry; }

}  // namespace quillet::module
