#include "engine/model/text_pool.h"

#include <algorithm>
#include <limits>
#include <new>

namespace quillet::engine {

uint32_t TextPool::Add(std::u16string_view text) {
  if (texts_.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  // Room first, so that a text is never stored without its index.
  if (texts_.size() == texts_.capacity()) texts_.reserve(std::max<size_t>(16, 2 * texts_.size()));
  texts_.push_back(store_.Add(text));
  return static_cast<uint32_t>(texts_.size() - 1);
}

void TextPool::Reserve(size_t more) {
  // Growing at least twofold keeps many small reservations linear overall.
  const size_t wanted = texts_.size() + more;
  if (wanted > texts_.capacity()) texts_.reserve(std::max(wanted, 2 * texts_.capacity()));
}

}  // namespace quillet::engine
