#include "engine/csv/csv_text_decoding.h"

#include <algorithm>

#include "automation/utf8.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The end of a piece that starts at begin, on a character boundary of the encoding.
size_t PieceEnd(std::string_view bytes, TextEncoding encoding, size_t begin, size_t want) {
  size_t end = std::min(bytes.size(), begin + want);
  if (end == bytes.size()) return end;
  switch (encoding) {
    case TextEncoding::Utf8:
      // Back up to the start of a sequence (at most three continuation bytes).
      for (int k = 0; k < 3 && end > begin + 1 &&
                      (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++k)
        --end;
      return end;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
      end -= (end - begin) % 2;
      size_t high = encoding == TextEncoding::Utf16Le ? end - 1 : end - 2;
      unsigned char unitHigh = static_cast<unsigned char>(bytes[high]);
      if (end - begin >= 4 && unitHigh >= 0xD8 && unitHigh <= 0xDB) end -= 2;  // keep pairs
      return end;
    }
    case TextEncoding::Ansi: {
      // Walk characters from the start: in a double-byte code page only that tells
      // lead bytes from trail bytes.
      size_t i = begin;
      while (i < end) i += platform::IsLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
      return std::min(i, bytes.size());
    }
  }
  return end;
}

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes, size_t& bomLength) {
  auto starts = [&](std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
  };
  if (starts("\xEF\xBB\xBF")) {
    bomLength = 3;
    return TextEncoding::Utf8;
  }
  if (starts("\xFF\xFE")) {
    bomLength = 2;
    return TextEncoding::Utf16Le;
  }
  if (starts("\xFE\xFF")) {
    bomLength = 2;
    return TextEncoding::Utf16Be;
  }
  bomLength = 0;
  return TextEncoding::Ansi;
}

TextDecoder::TextDecoder(std::string_view bytes, TextEncoding encoding, size_t chunkBytes)
    : bytes_(bytes), encoding_(encoding), chunkBytes_(std::max<size_t>(chunkBytes, 8)) {}

bool TextDecoder::Next(std::u16string& piece) {
  piece.clear();
  if (offset_ >= bytes_.size()) return false;
  size_t end = PieceEnd(bytes_, encoding_, offset_, chunkBytes_);
  std::string_view part = bytes_.substr(offset_, end - offset_);
  offset_ = end;
  switch (encoding_) {
    case TextEncoding::Ansi:
      piece = platform::AnsiToWide(part);
      break;
    case TextEncoding::Utf8:
      piece = automation::ToUtf16(std::string(part));
      break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
      bool little = encoding_ == TextEncoding::Utf16Le;
      piece.reserve(part.size() / 2 + 1);
      for (size_t i = 0; i + 1 < part.size(); i += 2) {
        unsigned char a = static_cast<unsigned char>(part[i]);
        unsigned char b = static_cast<unsigned char>(part[i + 1]);
        piece += static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
      }
      if (part.size() % 2) piece += kReplacement;  // an odd last byte
      break;
    }
  }
  return true;
}

}  // namespace quillet::engine::formats
