/*
 * An open table with linear probing that holds only hashes and pool indices. A caller computes
 * Hash once, passes it to Find and, on kNone, to Add. The characters stay in the pool given to
 * Find, so every index added must belong to that pool. Nothing is ever removed, which is why the
 * first free slot can end a search.
 */
#include "engine/model/text_index.h"

#include <cstring>

namespace quillet::engine {

namespace {

constexpr size_t kFirstSize = 256;

uint64_t Mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

}  // namespace

uint32_t TextIndex::Hash(std::u16string_view text) {
  // Eight bytes at a time; the length goes in first, so that texts ending in NULs differ.
  const char* p = reinterpret_cast<const char*>(text.data());
  size_t bytes = text.size() * sizeof(char16_t);
  uint64_t h = Mix(0x9E3779B97F4A7C15ull ^ bytes);
  for (; bytes >= 8; p += 8, bytes -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word);
  }
  if (bytes > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, bytes);
    h = Mix(h ^ word);
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t TextIndex::Find(std::u16string_view text, uint32_t hash, const TextPool& pool) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  // The mask wraps the probe because the size is a power of two; with half the slots free, the
  // loop must end.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.index == kNone) return kNone;
    if (slot.hash != hash) continue;
    const std::u16string_view held = pool.At(slot.index);
    if (held.size() == text.size() &&
        (text.empty() || std::memcmp(held.data(), text.data(), text.size() * sizeof(char16_t)) == 0))
      return slot.index;
  }
}

void TextIndex::Add(uint32_t hash, uint32_t index) {
  // With 256 slots, 128 texts fit; the next gives 129 * 2 = 258 and doubles the table.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(slots_.empty() ? kFirstSize : slots_.size() * 2);
    old.swap(slots_);
    // The stored hashes suffice to place entries again, without reading any text.
    for (const Slot& slot : old)
      if (slot.index != kNone) Place(slot);
  }
  Place(Slot{hash, index});
  ++used_;
}

void TextIndex::Place(Slot slot) {
  const size_t mask = slots_.size() - 1;
  size_t i = slot.hash & mask;
  while (slots_[i].index != kNone) i = (i + 1) & mask;
  slots_[i] = slot;
}

}  // namespace quillet::engine
