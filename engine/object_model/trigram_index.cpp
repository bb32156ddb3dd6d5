/*
 * Maps each run of three UTF-16 units to the texts containing it, using an open-addressed table
 * with linear probing. Build goes through the texts twice, first counting and then filling, so
 * textOf must give the same text for a number both times. Of then looks runs up without changing
 * the table.
 */
#include "engine/object_model/trigram_index.h"

#include <algorithm>

namespace quillet::engine::object_model {

size_t TrigramIndex::Place(uint64_t trigram) const {
  // The mask keeps only low bits, and those of the product depend only on the low bits of the
  // trigram; folding the upper half down brings the other characters in.
  uint64_t h = trigram * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return static_cast<size_t>(h) & (slots_.size() - 1);
}

// A run not yet present gets a free slot back unclaimed; the caller must fill it. The probe ends
// only because free slots remain.
TrigramIndex::Slot& TrigramIndex::Find(uint64_t trigram) {
  const size_t mask = slots_.size() - 1;
  size_t place = Place(trigram);
  while (slots_[place].count != 0 && slots_[place].trigram != trigram) place = (place + 1) & mask;
  return slots_[place];
}

void TrigramIndex::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, Slot{});
  for (const Slot& slot : old)
    if (slot.count != 0) Find(slot.trigram) = slot;
}

void TrigramIndex::Build(uint32_t count,
                         const std::function<std::u16string_view(uint32_t)>& textOf) {
  slots_.assign(64, Slot{});
  holders_.clear();
  // First every run is counted once per text that holds it ...
  size_t runs = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::u16string_view text = textOf(i);
    for (size_t k = 0; k + 3 <= text.size(); ++k) {
      const uint64_t trigram = Trigram(text.data() + k);
      Slot* slot = &Find(trigram);
      // Count is tested before mark, because a fresh slot's mark of 0 would look like text 0
      // already counted.
      if (slot->count == 0) {
        // With 64 slots the 33rd run triggers growth (66 > 64). Grow replaces the storage, so the
        // slot must be found again.
        if ((runs + 1) * 2 > slots_.size()) {
          Grow();
          slot = &Find(trigram);
        }
        ++runs;
        slot->trigram = trigram;
      } else if (slot->mark == i) {
        continue;
      }
      ++slot->count;
      slot->mark = i;
    }
  }
  // ... then each run gets its stretch of numbers, filled in text order.
  size_t total = 0;
  for (Slot& slot : slots_) {
    slot.offset = static_cast<uint32_t>(total);
    total += slot.count;
    slot.mark = 0;
  }
  holders_.resize(total);
  for (uint32_t i = 0; i < count; ++i) {
    const std::u16string_view text = textOf(i);
    for (size_t k = 0; k + 3 <= text.size(); ++k) {
      Slot& slot = Find(Trigram(text.data() + k));
      uint32_t* numbers = holders_.data() + slot.offset;
      // Texts come in ascending order, so checking the last number written is enough to skip
      // repeats: "aaaa" holds "aaa" twice but is listed once.
      if (slot.mark == 0 || numbers[slot.mark - 1] != i) numbers[slot.mark++] = i;
    }
  }
}

// The result points into holders_, so another Build invalidates it.
TrigramIndex::Holders TrigramIndex::Of(uint64_t trigram) const {
  if (slots_.empty()) return {};
  const size_t mask = slots_.size() - 1;
  for (size_t place = Place(trigram);; place = (place + 1) & mask) {
    const Slot& slot = slots_[place];
    if (slot.count == 0) return {};
    if (slot.trigram == trigram)
      return {holders_.data() + slot.offset, holders_.data() + slot.offset + slot.count};
  }
}

}  // namespace quillet::engine::object_model
