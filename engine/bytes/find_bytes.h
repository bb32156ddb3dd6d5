// Searching texts for bytes without the C library's memchr, which is a byte loop in some
// runtimes the 32-bit module meets: sixteen bytes at a time (SSE2, which both builds
// have), then only places whose first and last bytes both match are compared whole for
// a longer needle (about three times std::search with Boyer-Moore-Horspool on sheet XML,
// where '<' is every few bytes).
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::engine::bytes {

// Where needle first occurs in text, or std::string_view::npos.
size_t FindBytes(std::string_view text, std::string_view needle);

// Where the byte c first occurs in text at or after from, or std::string_view::npos.
size_t FindByte(std::string_view text, size_t from, char c);

// Where the first of the bytes a and b occurs in text at or after from, or
// std::string_view::npos.
size_t FindEitherByte(std::string_view text, size_t from, char a, char b);

}  // namespace quillet::engine::bytes
