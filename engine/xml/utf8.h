// UTF-8 <-> UTF-16 for the texts of XML parts. Invalid UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillet::engine::xml {

void AppendUtf16(std::u16string& out, std::string_view utf8);
std::u16string ToUtf16(std::string_view utf8);
void AppendUtf8(std::string& out, std::u16string_view utf16);
std::string ToUtf8(std::u16string_view utf16);

}  // namespace quillet::engine::xml
