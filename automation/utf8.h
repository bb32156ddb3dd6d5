// UTF-8 <-> UTF-16 (the BSTR form), the module's one conversion: texts of workbook
// parts, paths, file names, diagnostics. Invalid UTF-8 and unpaired surrogates become
// U+FFFD, one for each byte or unit that cannot be decoded.
#pragma once

#include <string>
#include <string_view>

namespace quillet::automation {

void AppendUtf16(std::u16string& out, std::string_view utf8);
std::u16string ToUtf16(std::string_view utf8);
void AppendUtf8(std::string& out, std::u16string_view utf16);
std::string ToUtf8(std::u16string_view utf16);
// The UTF-8 bytes of one code point (at most 0x10FFFF).
void AppendCodePoint(std::string& out, char32_t cp);

}  // namespace quillet::automation
