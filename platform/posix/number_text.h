// Texts of numbers as OLE Automation's coercion to a string writes them.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform::posix {

// A double with 15 significant digits, laid out as printf's %.15G but with exact binary
// ties rounded away from zero; "E+NN" exponents; -0 gives "0"; infinities "INF"/"-INF",
// NaN "NAN" (negative NaN "-NAN(IND)").
std::string RealText(double value);

// A currency amount (the value times 10 000): up to 4 decimals, trailing zeros removed.
std::string CurrencyText(int64_t scaledBy10000);

}  // namespace quillet::platform::posix
