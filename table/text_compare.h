// Text comparisons of the ANSI code page.
#pragma once

#include <string>

namespace quillet::table {

// Equality without regard to the case of the ASCII letters alone (column names, option
// keys) is automation::EqualsIgnoreAsciiCase, and automation::ToLowerAscii the folded form
// that two such texts share (automation/ascii_case.h).

// Equal without regard to case, character by character in the ANSI code page, so that
// the trail byte of a double-byte character is never folded. Used for command and
// sheet names.
bool EqualsIgnoreCaseMultibyte(const std::string& a, const std::string& b);

// Position of the last '/' or '\' (whichever stands later), searching character by
// character in the ANSI code page; std::string::npos when there is none.
size_t FindLastSeparator(const std::string& path);

// Position of the first occurrence of the single-byte character c, searching character
// by character in the ANSI code page; npos when there is none.
size_t FindCharMultibyte(const std::string& text, char c);

}  // namespace quillet::table
