// Texts of numbers as OLE Automation's coercion to a string writes them.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

// A double with 15 significant digits, laid out as printf's %.15G but with exact binary
// ties rounded away from zero; "E+NN" exponents; -0 gives "0"; infinities "INF"/"-INF",
// NaN "NAN" (negative NaN "-NAN(IND)").
std::string RealText(double value);
// The same text wherever it does not rest on the rule for exact ties: false, with text
// untouched, for values that are not finite and for those whose digits after the 15th
// are a 5 and zeros as far as 40 significant digits.
bool RealTextUnlessTie(double value, std::string& text);

// Whether a magnitude (not negative) is a whole number below 1E+15, and which, read
// from its bits (the 32-bit build would round through the x87 control word twice).
bool WholeBelow1e15(double magnitude, uint64_t& whole);

// A currency amount (the value times 10 000): up to 4 decimals, trailing zeros removed.
std::string CurrencyText(int64_t scaledBy10000);

}  // namespace quillet::platform
