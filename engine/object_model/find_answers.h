// The answers Range.Find has given for a sheet, by request. One open table of places and
// the requests' texts back to back in one buffer: finding a remembered answer touches a
// place and one text, and remembering one allocates nothing most of the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::object_model {

struct FoundCell {
  int32_t row = 0;
  int32_t column = 0;
};

class FindAnswers {
 public:
  static uint64_t Hash(std::u16string_view key);

  // The answer remembered for key (whose Hash is hash), or null.
  const FoundCell* Find(std::u16string_view key, uint64_t hash) const;
  // Remembers the answer for a key not remembered yet; key must not be empty.
  void Add(std::u16string_view key, uint64_t hash, FoundCell found);
  void Clear();

  size_t size() const { return count_; }
  size_t keyCharacters() const { return keys_.size(); }

 private:
  struct Slot {
    uint64_t hash = 0;
    size_t offset = 0;    // of the key in keys_
    uint32_t length = 0;  // 0: a free place
    FoundCell found;
  };
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::u16string keys_;
  size_t count_ = 0;
};

}  // namespace quillet::engine::object_model
