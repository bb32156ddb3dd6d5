// Conversions between the model's UTF-16 texts and UTF-8 (paths, diagnostics).
#pragma once

#include <string>

namespace quillet::engine {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);
// Invalid sequences become U+FFFD.
std::u16string FromUtf8(const std::string& text);

}  // namespace quillet::engine
