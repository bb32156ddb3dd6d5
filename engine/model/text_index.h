// Finds a text among those of a pool by its characters: an open table of pool indices,
// each with 32 bits of its text's hash, for interning many texts without a node and a
// string hash of the standard library for each.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/model/text_pool.h"

namespace quillet::engine {

class TextIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint32_t Hash(std::u16string_view text);
  // The pool index of an added text equal to text (whose hash is given), or kNone.
  uint32_t Find(std::u16string_view text, uint32_t hash, const TextPool& pool) const;
  // Adds the pool's text at index, whose hash is given; it must not be in the table yet.
  void Add(uint32_t hash, uint32_t index);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t index = kNone;  // kNone: free
  };
  void Place(Slot slot);

  std::vector<Slot> slots_;  // a power of two in size, at most half of them used
  size_t used_ = 0;
};

}  // namespace quillet::engine
