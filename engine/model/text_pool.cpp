/*
 * Stores each text in store_ and its reference in texts_, whose position is the text's index.
 * Intern probes a separate hash table and calls Add only when it finds no equal text. Adopt
 * appends another pool's references after this pool's own.
 */
#include "engine/model/text_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace quillet::engine {

uint32_t TextPool::Add(std::u16string_view text) {
  // Keeps the largest index below UINT32_MAX, so that index + 1 in Intern cannot wrap to 0, the
  // mark of a free place.
  if (texts_.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  // Room first, so that a text is never stored without its index.
  if (texts_.size() == texts_.capacity()) texts_.reserve(std::max<size_t>(16, 2 * texts_.size()));
  texts_.push_back(store_.Add(text));
  return static_cast<uint32_t>(texts_.size() - 1);
}

uint32_t TextPool::Hash(std::u16string_view text) {
  // Four characters at a time, each step mixed by a multiplication.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * kMul;
  const char16_t* p = text.data();
  size_t left = text.size();
  for (; left >= 4; p += 4, left -= 4) {
    uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    h = (h ^ chunk) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  // Packs the last one to three characters: "ab" gives 0x00620061.
  for (size_t i = 0; i < left; ++i) tail |= uint64_t{p[i]} << (16 * i);
  h = (h ^ tail) * kMul;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t TextPool::Intern(std::u16string_view text) {
  // Growing comes before the probe, because it would move the free place found. At 64 places the
  // 33rd text doubles the table.
  if ((internedCount_ + 1) * 2 > interned_.size()) GrowInterned();
  const uint32_t hash = Hash(text);
  const size_t mask = interned_.size() - 1;
  size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const InternedSlot& slot = interned_[i];
    if (slot.indexPlusOne == 0) break;
    if (slot.hash == hash && At(slot.indexPlusOne - 1) == text) return slot.indexPlusOne - 1;
  }
  // Add may throw, so it runs before the place is filled; the table then never names a text that
  // was not stored.
  const uint32_t index = Add(text);
  interned_[i] = InternedSlot{hash, index + 1};
  ++internedCount_;
  return index;
}

void TextPool::GrowInterned() {
  std::vector<InternedSlot> old(interned_.empty() ? 64 : interned_.size() * 2);
  old.swap(interned_);
  const size_t mask = interned_.size() - 1;
  for (const InternedSlot& slot : old) {
    if (slot.indexPlusOne == 0) continue;
    size_t i = slot.hash & mask;
    while (interned_[i].indexPlusOne != 0) i = (i + 1) & mask;
    interned_[i] = slot;
  }
}

uint32_t TextPool::Adopt(TextPool&& other) {
  const size_t first = texts_.size();
  if (other.texts_.size() > std::numeric_limits<uint32_t>::max() - first) throw std::bad_alloc();
  // Done before the store is moved, so running out of memory here leaves both pools as they were.
  Reserve(other.texts_.size());
  store_.Adopt(std::move(other.store_));
  texts_.insert(texts_.end(), other.texts_.begin(), other.texts_.end());
  other.texts_.clear();
  // The shift for the adopted indices: if this pool held 10 texts, the other's index 3 is now 13.
  return static_cast<uint32_t>(first);
}

void TextPool::Reserve(size_t more) {
  // Growing at least twofold keeps many small reservations linear overall.
  const size_t wanted = texts_.size() + more;
  if (wanted > texts_.capacity()) texts_.reserve(std::max(wanted, 2 * texts_.capacity()));
}

}  // namespace quillet::engine
