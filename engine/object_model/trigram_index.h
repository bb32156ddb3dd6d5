// For each run of three characters of a set of texts, the texts that hold it: one open
// table of runs over one array of text numbers, so that looking a run up touches one
// place and its numbers lie together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quillet::engine::object_model {

class TrigramIndex {
 public:
  // The run of three characters starting at c.
  static uint64_t Trigram(const char16_t* c) {
    return uint64_t{c[0]} | (uint64_t{c[1]} << 16) | (uint64_t{c[2]} << 32);
  }

  // The numbers of the texts holding a run, ascending.
  struct Holders {
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    size_t size() const { return static_cast<size_t>(end - begin); }
  };

  // Indexes texts 0 to count - 1, textOf giving each.
  void Build(uint32_t count, const std::function<std::u16string_view(uint32_t)>& textOf);
  Holders Of(uint64_t trigram) const;

 private:
  struct Slot {
    uint64_t trigram = 0;
    uint32_t offset = 0;  // of its first number in holders_
    uint32_t count = 0;   // 0: a free place
    uint32_t mark = 0;    // while building: the last text counted, then the numbers filled in
  };
  size_t Place(uint64_t trigram) const;
  Slot& Find(uint64_t trigram);  // the run's place, taken when it has none
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::vector<uint32_t> holders_;
};

}  // namespace quillet::engine::object_model
