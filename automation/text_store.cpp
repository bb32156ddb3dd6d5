#include "automation/text_store.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet::automation {

namespace {

// Entries lie on 4-byte boundaries.
constexpr size_t kEntryAlign = 4;
static_assert(alignof(TextEntry) <= kEntryAlign && alignof(TextBlock) <= kEntryAlign &&
                  sizeof(TextBlock) % kEntryAlign == 0,
              "entries are placed on 4-byte boundaries");
constexpr size_t kFirstBlockBytes = 512;
constexpr size_t kLargestBlockBytes = 64 * 1024;
// A text that would fill more than this much of a block gets a block of its own.
constexpr size_t kLongestShared = kLargestBlockBytes / 4;

size_t EntryBytes(size_t characters) {
  if (characters > std::numeric_limits<uint32_t>::max() / 4) throw std::bad_alloc();
  const size_t bytes = sizeof(TextEntry) + (characters + 1) * sizeof(char16_t);
  return (bytes + kEntryAlign - 1) / kEntryAlign * kEntryAlign;
}
size_t EntryBytes(std::u16string_view text) { return EntryBytes(text.size()); }

TextBlock* NewBlock(size_t bytes) {
  return new (::operator new(bytes)) TextBlock;
}

// Puts the entry of text at offset in block, which has room for it.
template <typename Text>
const TextEntry* Place(TextBlock* block, size_t offset, Text text) {
  TextEntry* entry = new (reinterpret_cast<char*>(block) + offset) TextEntry;
  entry->size = static_cast<uint32_t>(text.size());
  entry->offset = static_cast<uint32_t>(offset);
  char16_t* chars = reinterpret_cast<char16_t*>(entry + 1);
  if constexpr (std::is_same_v<Text, std::string_view>) {
    for (size_t i = 0; i < text.size(); ++i) chars[i] = static_cast<unsigned char>(text[i]);
  } else {
    std::copy(text.begin(), text.end(), chars);
  }
  chars[text.size()] = u'\0';
  return entry;
}

void Leave(TextBlock* block) noexcept {
  if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~TextBlock();
    ::operator delete(block);
  }
}

}  // namespace

void LeaveText(const TextEntry* entry) noexcept { Leave(entry->block()); }

const TextEntry* NewText(std::u16string_view text) {
  const size_t bytes = EntryBytes(text);
  return Place(NewBlock(sizeof(TextBlock) + bytes), sizeof(TextBlock), text);
}

const TextEntry* NewAsciiText(std::string_view ascii) {
  const size_t bytes = EntryBytes(ascii.size());
  return Place(NewBlock(sizeof(TextBlock) + bytes), sizeof(TextBlock), ascii);
}

TextStore& TextStore::operator=(TextStore&& other) noexcept {
  if (this != &other) {
    Release();
    blocks_ = std::move(other.blocks_);
    block_ = std::exchange(other.block_, nullptr);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    other.blocks_.clear();
  }
  return *this;
}

void TextStore::Release() noexcept {
  for (TextBlock* block : blocks_) Leave(block);
  blocks_.clear();
  if (block_) Leave(block_);
  block_ = nullptr;
  used_ = capacity_ = 0;
}

void TextStore::Adopt(TextStore&& other) {
  if (&other == this) return;
  // Room first, so that nothing is moved when it fails.
  blocks_.reserve(blocks_.size() + other.blocks_.size() + 1);
  blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
  if (other.block_) blocks_.push_back(other.block_);
  other.blocks_.clear();
  other.block_ = nullptr;
  other.used_ = other.capacity_ = 0;
}

template <typename Text>
TextRef TextStore::AddText(Text text) {
  if (text.empty()) return TextRef();
  const size_t bytes = EntryBytes(text.size());
  // Room to keep one more block first, so that keeping it cannot fail.
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
  if (bytes > kLongestShared) {
    const TextEntry* entry = Place(NewBlock(sizeof(TextBlock) + bytes), sizeof(TextBlock), text);
    blocks_.push_back(entry->block());
    return TextRef(entry);
  }
  if (!block_ || bytes > capacity_ - used_) {
    const size_t capacity =
        std::max(sizeof(TextBlock) + bytes,
                 block_ ? std::min(kLargestBlockBytes, 2 * capacity_) : kFirstBlockBytes);
    TextBlock* fresh = NewBlock(capacity);
    if (block_) blocks_.push_back(block_);
    block_ = fresh;
    used_ = sizeof(TextBlock);
    capacity_ = capacity;
  }
  const TextEntry* entry = Place(block_, used_, text);
  used_ += bytes;
  return TextRef(entry);
}

TextRef TextStore::Add(std::u16string_view text) { return AddText(text); }

TextRef TextStore::AddAscii(std::string_view ascii) { return AddText(ascii); }

}  // namespace quillet::automation
