// Conversions between UTF-16 and the Windows code pages 936 and 1252, with Windows'
// own mapping (not glibc's): the private use areas of 936, best-fit replacements, and
// '?' for everything that does not convert. The code pages 932, 949 and 950 (texts of
// old Japanese, Korean and traditional Chinese files) are decoded only.
#pragma once

#include <string>
#include <string_view>

namespace quillet::platform::posix {

// As MultiByteToWideChar(codePage, 0, ...) for 936, 1252, 932, 949 or 950 (any other
// number is taken for 936). Invalid input never stops the conversion:
// a lead byte with an invalid trail byte gives one '?' for both bytes, a lead byte at
// the end (or before a NUL byte) gives '?'.
std::u16string DecodeCodePage(unsigned codePage, std::string_view bytes);
// The same into out, reusing its storage.
void DecodeCodePageInto(unsigned codePage, std::string_view bytes, std::u16string& out);
// Whether DecodeCodePage has a table for the code page.
bool CanDecodeCodePage(unsigned codePage);

// As WideCharToMultiByte(codePage, 0, ..., no default character): best-fit applies, and
// each UTF-16 unit without a mapping (so each half of a surrogate pair) becomes '?'.
std::string EncodeCodePage(unsigned codePage, std::u16string_view text);

// True when the byte starts a two-byte character (0x81..0xFE in 936; never in 1252).
bool IsCodePageLeadByte(unsigned codePage, unsigned char byte);

}  // namespace quillet::platform::posix
