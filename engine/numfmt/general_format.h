// Excel's General number format for a column wide enough for 11 characters.
#pragma once

#include <string>

namespace quillet::engine::numfmt {

// The full number when it fits in 11 characters (the decimal point counts, a leading
// minus does not), else rounded to fit or scientific with up to 6 significant digits.
std::u16string FormatGeneral(double value);

}  // namespace quillet::engine::numfmt
