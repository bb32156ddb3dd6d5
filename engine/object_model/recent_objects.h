// The few objects an object handed out last, so that asking again for the same one (the
// same sheet, the same cells) makes nothing new. The objects keep nothing of their own
// beyond what they were made with, so a kept one answers exactly as a new one would.
// Each is kept as the Variant handed out, whose copies share its holder: handing a kept
// object out again allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "automation/variant.h"

namespace quillet::engine::object_model {

template <typename Object, size_t N>
class RecentObjects {
 public:
  // The kept object for which same(object) holds, or make()'s (a shared_ptr<Object>),
  // which then takes the place of the one used longest ago.
  template <typename Same, typename Make>
  automation::Variant Get(Same same, Make make) {
    ++clock_;
    Slot* oldest = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.object && same(*slot.object)) {
        slot.used = clock_;
        return slot.handedOut;
      }
      if (slot.used < oldest->used) oldest = &slot;
    }
    std::shared_ptr<Object> made = make();
    oldest->object = made.get();
    oldest->handedOut = automation::Variant::Object(std::move(made));
    oldest->used = clock_;
    return oldest->handedOut;
  }

 private:
  struct Slot {
    automation::Variant handedOut;  // holds the object
    const Object* object = nullptr;
    uint64_t used = 0;
  };
  std::array<Slot, N> slots_{};
  uint64_t clock_ = 0;
};

}  // namespace quillet::engine::object_model
