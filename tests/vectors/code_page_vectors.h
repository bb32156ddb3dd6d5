// Test vectors for the conversions between the ANSI code pages 936 and 1252 and UTF-16,
// as Windows' MultiByteToWideChar / WideCharToMultiByte (flags 0, no default character)
// give them. Plain data, shared by the Linux tests and a Windows build run under Wine.
#pragma once

#include <string_view>

namespace quillet::vectors {

using namespace std::string_view_literals;

enum class Direction {
  Both,    // bytes decode to units and units encode to bytes
  Decode,  // bytes -> units only (invalid input, or several byte forms)
  Encode,  // units -> bytes only (best fit, '?' for what the code page lacks)
};

struct CodePageVector {
  unsigned codePage;
  Direction direction;
  std::string_view bytes;
  std::u16string_view units;
};

inline constexpr CodePageVector kCodePageVectors[] = {
    // 936: GBK as Windows defines it.
    {936, Direction::Both, ""sv, u""sv},
    {936, Direction::Both, "abc 123"sv, u"abc 123"sv},
    {936, Direction::Both, "\xD6\xD0\xCE\xC4"sv, u"\u4E2D\u6587"sv},
    {936, Direction::Both, "\xB2\xFA\xC6\xB7\xB1\xE0\xC2\xEB"sv, u"\u4EA7\u54C1\u7F16\u7801"sv},
    {936, Direction::Both, "\x81\x40"sv, u"\u4E02"sv},
    {936, Direction::Both, "\x81\x5C"sv, u"\u4E57"sv},  // trail byte is '\'
    {936, Direction::Both, "\x80"sv, u"\u20AC"sv},
    {936, Direction::Both, "\xFF"sv, u"\uF8F5"sv},
    {936, Direction::Both, "\xA1\xA4\xA1\xAA\xA8\x44"sv, u"\u00B7\u2014\u2015"sv},
    {936, Direction::Both, "\xA8\xA6\xA8\xA4\xA8\xB9\xA8\xA1"sv, u"\u00E9\u00E0\u00FC\u0101"sv},
    // The user-defined areas and the further private use codes.
    {936, Direction::Both, "\xAA\xA1"sv, u"\uE000"sv},
    {936, Direction::Both, "\xF8\xA1"sv, u"\uE234"sv},
    {936, Direction::Both, "\xA1\x40"sv, u"\uE4C6"sv},
    {936, Direction::Both, "\xA7\xA0"sv, u"\uE765"sv},
    {936, Direction::Both, "\xA2\xAB"sv, u"\uE766"sv},
    // Invalid input never stops the conversion: a lead byte with a bad trail byte gives
    // one '?' for both, a lead byte at the end or before a NUL gives '?'.
    {936, Direction::Decode, "\x81\x20"sv "A"sv, u"?A"sv},
    {936, Direction::Decode, "\x81\x7F"sv, u"?"sv},
    {936, Direction::Decode, "\x81\xFF"sv, u"?"sv},
    {936, Direction::Decode, "\x81\x30\x81\x30"sv, u"??"sv},
    {936, Direction::Decode, "a\x81"sv, u"a?"sv},
    {936, Direction::Decode, "\x81\0b"sv, u"?\0b"sv},
    // Best fit: look-alikes without any notice.
    {936, Direction::Encode, ""sv "\xA8\xA4\xA8\xA6"sv, u"\u00C0\u00C9"sv},
    {936, Direction::Encode, "\xA3\xA4\xA6\xCC\xA1\xE9"sv, u"\u00A5\u00B5\u00A2"sv},
    {936, Direction::Encode, "|a2"sv, u"\u00A6\u00AA\u00B2"sv},
    // Characters the code page lacks: '?' per UTF-16 unit.
    {936, Direction::Encode, "????????"sv, u"\u00A9\u00AE\u00A0\u00DF\u00E7\u2022\u30FB\u3400"sv},
    {936, Direction::Encode, "x??y"sv, u"x\U0001F600y"sv},
    {936, Direction::Encode, "?"sv, u"\xD800"sv},
    {936, Direction::Encode, "?"sv, u"\x9FA6"sv},
    // 1252.
    {1252, Direction::Both, "caf\xE9"sv, u"caf\u00E9"sv},
    {1252, Direction::Both, "\x80\x81\x9F"sv, u"\u20AC\u0081\u0178"sv},
    {1252, Direction::Both, "\x8D\x8F\x90\x9D"sv, u"\u008D\u008F\u0090\u009D"sv},
    {1252, Direction::Decode, "\xD6\xD0"sv, u"\u00D6\u00D0"sv},
    {1252, Direction::Encode, "ALA"sv, u"\u0100\u0141\uFF21"sv},
    {1252, Direction::Encode, "??"sv, u"\u4E2D\u6587"sv},
    {1252, Direction::Encode, "??"sv, u"\U0001F600"sv},
};

}  // namespace quillet::vectors
