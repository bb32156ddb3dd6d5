// The module-wide record of live components: the address of each component's interface
// and the class identifier it was created for. One instance exists per loaded module;
// destroying it frees only its own entries, never a component still listed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/mutex.h"
#include "quillet/plugin.h"

namespace quillet::module {

using ClassIdBytes = std::array<uint8_t, 16>;

// The 16 raw bytes of a class identifier in its in-memory layout.
ClassIdBytes ClassIdToBytes(const QuilletClassId& id);

// Threads of the host may create and delete their components at the same time, so every
// operation holds the registry's lock.
class InstanceRegistry {
 public:
  // Inserts the entry, or overwrites an existing one for the same address.
  void Record(IPluginComponent* instance, const ClassIdBytes& classId);
  // Gives the class identifier of a listed instance; false when unlisted.
  bool Find(IPluginComponent* instance, ClassIdBytes& classId) const;
  // Removes the entry of instance and gives its class identifier; false when unlisted.
  bool Take(IPluginComponent* instance, ClassIdBytes& classId);
  bool IsEmpty() const;
  size_t Count() const;

 private:
  mutable platform::Mutex mutex_;
  std::map<IPluginComponent*, ClassIdBytes> entries_;
};

// The registry of this module, built during static initialisation.
InstanceRegistry& ModuleRegistry();

}  // namespace quillet::module
