// UTF-8 <-> UTF-16 for the command line and the console. Invalid input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillet::host {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace quillet::host
