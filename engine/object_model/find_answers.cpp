#include "engine/object_model/find_answers.h"

namespace quillet::engine::object_model {

uint64_t FindAnswers::Hash(std::u16string_view key) {
  // FNV-1a over the UTF-16 units.
  uint64_t h = 14695981039346656037ull;
  for (char16_t c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

const FoundCell* FindAnswers::Find(std::u16string_view key, uint64_t hash) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return nullptr;
    if (slot.hash == hash && slot.length == key.size() &&
        std::u16string_view(keys_).substr(slot.offset, slot.length) == key)
      return &slot.found;
  }
}

void FindAnswers::Add(std::u16string_view key, uint64_t hash, FoundCell found) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].length != 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, keys_.size(), static_cast<uint32_t>(key.size()), found};
  keys_.append(key);
  ++count_;
}

void FindAnswers::Clear() {
  slots_.clear();
  keys_.clear();
  count_ = 0;
}

void FindAnswers::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(old.empty() ? 64 : old.size() * 2);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.length == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace quillet::engine::object_model
