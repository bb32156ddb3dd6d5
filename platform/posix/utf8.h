// UTF-8 <-> UTF-16, for the names the Linux file system uses.
#pragma once

#include <string>
#include <string_view>

namespace quillet::platform::posix {

// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Each byte of an invalid or truncated sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace quillet::platform::posix
