// Texts kept end to end in blocks that Variants can share: a text Variant points into a
// block and holds it, so the texts of a workbook's cells can be handed out as Variants
// without a copy or an allocation of their own, and stay valid after the workbook goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillet::automation {

// A block starts with the count of its holders (the store that fills it, and each
// Variant that points into it); its texts follow.
struct TextBlock {
  std::atomic<uint32_t> holders{1};
  uint32_t unused = 0;
};

// One text in a block: its size and the way back to the start of its block; the
// characters and a 0 follow it.
struct TextEntry {
  uint32_t size = 0;    // characters
  uint32_t offset = 0;  // bytes from the start of the block to this entry

  const char16_t* chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
  std::u16string_view view() const { return std::u16string_view(chars(), size); }
  TextBlock* block() const {
    return reinterpret_cast<TextBlock*>(
        const_cast<char*>(reinterpret_cast<const char*>(this) - offset));
  }
};

// Another holder of the entry's block; letting go of the last one frees the block.
inline void HoldText(const TextEntry* entry) noexcept {
  entry->block()->holders.fetch_add(1, std::memory_order_relaxed);
}
void LeaveText(const TextEntry* entry) noexcept;
// A block of its own for one text (not empty), held once by the caller.
const TextEntry* NewText(std::u16string_view text);
// The same for bytes below 0x80, widened as they are.
const TextEntry* NewAsciiText(std::string_view ascii);

// A text placed in a TextStore. It holds nothing: it is valid as long as the store.
class TextRef {
 public:
  TextRef() = default;  // the empty text
  explicit TextRef(const TextEntry* entry) : entry_(entry) {}
  std::u16string_view view() const { return entry_ ? entry_->view() : std::u16string_view(); }
  const TextEntry* entry() const { return entry_; }  // null for the empty text

 private:
  const TextEntry* entry_ = nullptr;
};

// Copies texts into blocks it keeps until it goes; a block then stays as long as a
// Variant points into it. Blocks grow from small (a few texts) to 64 KiB; a long text
// gets one of its own. One thread at a time may add texts; the texts already added
// may be read and shared by any thread.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  TextStore(TextStore&& other) noexcept { *this = std::move(other); }
  TextStore& operator=(TextStore&& other) noexcept;
  ~TextStore() { Release(); }

  TextRef Add(std::u16string_view text);
  // The same for bytes below 0x80, widened as they are.
  TextRef AddAscii(std::string_view ascii);
  // Takes over the blocks of another store (which is left empty): the texts placed there
  // stay where they are, now as long as this store.
  void Adopt(TextStore&& other);

 private:
  void Release() noexcept;
  template <typename Text>
  TextRef AddText(Text text);

  std::vector<TextBlock*> blocks_;  // every block but the one being filled
  TextBlock* block_ = nullptr;      // the block being filled
  size_t used_ = 0;                 // bytes of it taken
  size_t capacity_ = 0;             // bytes of it in all
};

}  // namespace quillet::automation
