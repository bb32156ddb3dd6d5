// Turning the bytes of a text file into UTF-16 piece by piece, in the encoding its
// byte order mark names (UTF-8, UTF-16LE, UTF-16BE) or else the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::engine::formats {

enum class TextEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

// The encoding of the bytes and the length of their byte order mark (0 without one).
TextEncoding DetectEncoding(std::string_view bytes, size_t& bomLength);

// Decodes the bytes in pieces of about chunkBytes, each ending on a character boundary,
// so a large file never needs its whole UTF-16 form at once. Invalid sequences become
// U+FFFD (UTF-8, UTF-16) or what the code page conversion makes of them (ANSI).
class TextDecoder {
 public:
  TextDecoder(std::string_view bytes, TextEncoding encoding, size_t chunkBytes = 1 << 20);
  // The next piece; false when every byte was decoded.
  bool Next(std::u16string& piece);

 private:
  std::string_view bytes_;
  TextEncoding encoding_;
  size_t chunkBytes_;
  size_t offset_ = 0;
};

}  // namespace quillet::engine::formats
