// The texts of a workbook's cells, stored one after another in blocks that never move:
// a text costs its characters and a few bytes, not a string object and an allocation of
// its own. Texts are addressed by the index that Add gives. A text handed out as a
// Variant shares the pool's block, which then stays as long as the Variant.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "automation/text_store.h"
#include "automation/variant.h"

namespace quillet::engine {

class TextPool {
 public:
  TextPool() = default;
  // Moves keep every block where it is, so views of the texts stay valid.
  TextPool(TextPool&&) noexcept = default;
  TextPool& operator=(TextPool&&) noexcept = default;

  uint32_t Add(std::u16string_view text);
  // Appends the texts of another pool (left empty) without copying them; the index its
  // first text has here.
  uint32_t Adopt(TextPool&& other);
  // The index of an equal text added by an earlier Intern, or Add's for a new one. Texts
  // added by Add alone are not looked at.
  uint32_t Intern(std::u16string_view text);
  // Valid as long as the pool lives: blocks are never moved or freed before it.
  std::u16string_view At(uint32_t index) const { return texts_[index].view(); }
  // The text as a Variant that shares the pool's copy.
  automation::Variant VariantAt(uint32_t index) const {
    return automation::Variant::Text(texts_[index]);
  }
  size_t size() const { return texts_.size(); }
  // Room for this many more texts (their characters still come block by block).
  void Reserve(size_t more);

 private:
  static uint32_t Hash(std::u16string_view text);
  void GrowInterned();

  automation::TextStore store_;
  std::vector<automation::TextRef> texts_;
  // The interned texts: an open table (a power of two of places, at most half used) of
  // each text's hash and index + 1; 0 marks a free place.
  struct InternedSlot {
    uint32_t hash = 0;
    uint32_t indexPlusOne = 0;
  };
  std::vector<InternedSlot> interned_;
  size_t internedCount_ = 0;
};

}  // namespace quillet::engine
