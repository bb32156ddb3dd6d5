#include "engine/formats/csv_text_decoding.h"

#include <algorithm>

#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at bytes[i]; advances i past what it consumed.
uint32_t DecodeUtf8(std::string_view bytes, size_t& i) {
  unsigned char lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length;
  uint32_t cp;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2; cp = lead & 0x1F; minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3; cp = lead & 0x0F; minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4; cp = lead & 0x07; minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    if (j >= bytes.size()) break;
    unsigned char trail = static_cast<unsigned char>(bytes[j]);
    if ((trail & 0xC0) != 0x80) break;
    cp = (cp << 6) | (trail & 0x3F);
    if (k == length - 1) {
      i = j + 1;
      if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
      return cp;
    }
  }
  i = j;  // a truncated sequence: one replacement for the bytes it had
  return kReplacement;
}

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
      piece = Utf8ToUtf16(part);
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

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) AppendCodePoint(out, DecodeUtf8(text, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace quillet::engine::formats
