// Searching large texts for a tag: eight bytes at a time, only places whose first and
// last bytes both match are compared whole (about three times std::search with
// Boyer-Moore-Horspool on sheet XML, where '<' is every few bytes).
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::engine::bytes {

// Where needle first occurs in text, or std::string_view::npos.
size_t FindBytes(std::string_view text, std::string_view needle);

}  // namespace quillet::engine::bytes
