// Test vectors for the coercion of an Automation value to a string
// (VariantChangeType(&out, &in, 0, VT_BSTR)) in the user's default locale, as Wine 8's
// oleaut32 gives them. Plain data, so that the Linux tests and a Windows build (run
// under Wine) can both run the same table.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace quillet::vectors {

using namespace std::string_view_literals;

constexpr int32_t kSOk = 0;
constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kDispETypeMismatch = static_cast<int32_t>(0x80020005u);
constexpr int32_t kDispEBadVarType = static_cast<int32_t>(0x80020008u);
constexpr int32_t kDispEParamNotFound = static_cast<int32_t>(0x80020004u);
constexpr int32_t kCellErrorNA = static_cast<int32_t>(0x800A07FAu);

// VARTYPE numbers.
constexpr uint16_t kVtEmpty = 0, kVtNull = 1, kVtI2 = 2, kVtI4 = 3, kVtR8 = 5, kVtCy = 6,
                   kVtDate = 7, kVtBStr = 8, kVtDispatch = 9, kVtError = 10, kVtBool = 11,
                   kVtInt = 22, kVtArrayOfVariant = 0x200C;

struct CoercionVector {
  const char* locale;  // "zh-CN", "en-US", or nullptr for both
  uint16_t vt;
  // The value: integer for I2, I4, INT, BOOL (as the VARIANT_BOOL stored) and ERROR (the
  // scode), CY scaled by 10 000; real for R8 and DATE; text for BSTR. A DISPATCH vector
  // stands for a null object; an array vector for a 1x1 array holding an empty value.
  int64_t integer;
  double real;
  std::u16string_view text;
  int32_t hresult;             // expected result
  std::u16string_view result;  // expected text when hresult is S_OK
};

// 2024-03-15 and times of that day.
constexpr double kMarch15 = 45366.0;
constexpr double kMarch15At093012 = 45366.0 + 34212.0 / 86400.0;
constexpr double kMarch15At1405 = 45366.0 + 50700.0 / 86400.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline constexpr CoercionVector kCoercionVectors[] = {
    // Doubles: 15 significant digits, %.15G layout, E+NN exponents.
    {nullptr, kVtR8, 0, 42.0, u""sv, kSOk, u"42"sv},
    {nullptr, kVtR8, 0, -15.0, u""sv, kSOk, u"-15"sv},
    {nullptr, kVtR8, 0, 123456789012345.0, u""sv, kSOk, u"123456789012345"sv},
    {nullptr, kVtR8, 0, -999999999999999.0, u""sv, kSOk, u"-999999999999999"sv},
    {nullptr, kVtR8, 0, 0.1, u""sv, kSOk, u"0.1"sv},
    {nullptr, kVtR8, 0, 1.0 / 3.0, u""sv, kSOk, u"0.333333333333333"sv},
    {nullptr, kVtR8, 0, 2.0 / 3.0, u""sv, kSOk, u"0.666666666666667"sv},
    {nullptr, kVtR8, 0, 123456789012345678.0, u""sv, kSOk, u"1.23456789012346E+17"sv},
    {nullptr, kVtR8, 0, 1e-7, u""sv, kSOk, u"1E-07"sv},
    {nullptr, kVtR8, 0, -0.5, u""sv, kSOk, u"-0.5"sv},
    {nullptr, kVtR8, 0, 2.5e15, u""sv, kSOk, u"2.5E+15"sv},
    {nullptr, kVtR8, 0, 1e16, u""sv, kSOk, u"1E+16"sv},
    {nullptr, kVtR8, 0, 1e15, u""sv, kSOk, u"1E+15"sv},
    {nullptr, kVtR8, 0, 999999999999999.0, u""sv, kSOk, u"999999999999999"sv},
    {nullptr, kVtR8, 0, 1e14, u""sv, kSOk, u"100000000000000"sv},
    {nullptr, kVtR8, 0, 1e-4, u""sv, kSOk, u"0.0001"sv},
    {nullptr, kVtR8, 0, 1e-5, u""sv, kSOk, u"1E-05"sv},
    {nullptr, kVtR8, 0, 1.5e-5, u""sv, kSOk, u"1.5E-05"sv},
    {nullptr, kVtR8, 0, -0.0, u""sv, kSOk, u"0"sv},
    {nullptr, kVtR8, 0, 0.0, u""sv, kSOk, u"0"sv},
    {nullptr, kVtR8, 0, 0.1 + 0.2, u""sv, kSOk, u"0.3"sv},
    {nullptr, kVtR8, 0, 1e300, u""sv, kSOk, u"1E+300"sv},
    {nullptr, kVtR8, 0, -1.25e-300, u""sv, kSOk, u"-1.25E-300"sv},
    {nullptr, kVtR8, 0, 4.9406564584124654e-324, u""sv, kSOk, u"4.94065645841247E-324"sv},
    {nullptr, kVtR8, 0, -1234567.125, u""sv, kSOk, u"-1234567.125"sv},
    // Exact binary ties at the 15th digit round away from zero (glibc rounds to even).
    {nullptr, kVtR8, 0, 612220.0947265625, u""sv, kSOk, u"612220.094726563"sv},
    {nullptr, kVtR8, 0, -612220.0947265625, u""sv, kSOk, u"-612220.094726563"sv},
    {nullptr, kVtR8, 0, 123456789012344.5, u""sv, kSOk, u"123456789012345"sv},
    {nullptr, kVtR8, 0, -123456789012344.5, u""sv, kSOk, u"-123456789012345"sv},
    {nullptr, kVtR8, 0, 123456789012345.5, u""sv, kSOk, u"123456789012346"sv},
    {nullptr, kVtR8, 0, 12345678901234.5, u""sv, kSOk, u"12345678901234.5"sv},
    {nullptr, kVtR8, 0, 999999999999999.5, u""sv, kSOk, u"1E+15"sv},
    {nullptr, kVtR8, 0, kInf, u""sv, kSOk, u"INF"sv},
    {nullptr, kVtR8, 0, -kInf, u""sv, kSOk, u"-INF"sv},
    {nullptr, kVtR8, 0, kNaN, u""sv, kSOk, u"NAN"sv},
    {nullptr, kVtR8, 0, -kNaN, u""sv, kSOk, u"-NAN(IND)"sv},
    // Integers and booleans (no VARIANT_ALPHABOOL: the integer).
    {nullptr, kVtI4, -123456, 0, u""sv, kSOk, u"-123456"sv},
    {nullptr, kVtI4, 2147483647, 0, u""sv, kSOk, u"2147483647"sv},
    {nullptr, kVtI2, -32768, 0, u""sv, kSOk, u"-32768"sv},
    {nullptr, kVtInt, -7, 0, u""sv, kSOk, u"-7"sv},
    {nullptr, kVtBool, -1, 0, u""sv, kSOk, u"-1"sv},
    {nullptr, kVtBool, 0, 0, u""sv, kSOk, u"0"sv},
    {nullptr, kVtBool, 1, 0, u""sv, kSOk, u"1"sv},
    // Currency: up to 4 decimals, trailing zeros removed.
    {nullptr, kVtCy, 123456, 0, u""sv, kSOk, u"12.3456"sv},
    {nullptr, kVtCy, 123000, 0, u""sv, kSOk, u"12.3"sv},
    {nullptr, kVtCy, -50000, 0, u""sv, kSOk, u"-5"sv},
    {nullptr, kVtCy, -1, 0, u""sv, kSOk, u"-0.0001"sv},
    {nullptr, kVtCy, INT64_MIN, 0, u""sv, kSOk, u"-922337203685477.5808"sv},
    // Strings and the kinds that have no text.
    {nullptr, kVtEmpty, 0, 0, u""sv, kSOk, u""sv},
    {nullptr, kVtBStr, 0, 0, u"abc \u4E2D\u6587"sv, kSOk, u"abc \u4E2D\u6587"sv},
    {nullptr, kVtBStr, 0, 0, u"001"sv, kSOk, u"001"sv},
    {nullptr, kVtNull, 0, 0, u""sv, kDispETypeMismatch, u""sv},
    {nullptr, kVtError, kCellErrorNA, 0, u""sv, kDispETypeMismatch, u""sv},
    {nullptr, kVtError, kDispEParamNotFound, 0, u""sv, kDispETypeMismatch, u""sv},
    {nullptr, kVtArrayOfVariant, 0, 0, u""sv, kDispETypeMismatch, u""sv},
    {nullptr, kVtDispatch, 0, 0, u""sv, kDispEBadVarType, u""sv},
    // Dates: short date and long time of the locale.
    {"zh-CN", kVtDate, 0, kMarch15, u""sv, kSOk, u"2024/3/15"sv},
    {"en-US", kVtDate, 0, kMarch15, u""sv, kSOk, u"3/15/2024"sv},
    {"zh-CN", kVtDate, 0, kMarch15At093012, u""sv, kSOk, u"2024/3/15 09:30:12"sv},
    {"en-US", kVtDate, 0, kMarch15At093012, u""sv, kSOk, u"3/15/2024 9:30:12 AM"sv},
    {"zh-CN", kVtDate, 0, kMarch15At1405, u""sv, kSOk, u"2024/3/15 14:05:00"sv},
    {"en-US", kVtDate, 0, kMarch15At1405, u""sv, kSOk, u"3/15/2024 2:05:00 PM"sv},
    {"zh-CN", kVtDate, 0, 0.5, u""sv, kSOk, u"12:00:00"sv},
    {"en-US", kVtDate, 0, 0.5, u""sv, kSOk, u"12:00:00 PM"sv},
    {"zh-CN", kVtDate, 0, 0.0, u""sv, kSOk, u"00:00:00"sv},
    {"en-US", kVtDate, 0, 0.0, u""sv, kSOk, u"12:00:00 AM"sv},
    {"zh-CN", kVtDate, 0, 1.0, u""sv, kSOk, u"1899/12/31"sv},
    {"en-US", kVtDate, 0, 1.0, u""sv, kSOk, u"12/31/1899"sv},
    {"en-US", kVtDate, 0, 3.34, u""sv, kSOk, u"1/2/1900 8:09:36 AM"sv},
    {"en-US", kVtDate, 0, 365.0, u""sv, kSOk, u"12/30/1900"sv},
    {"zh-CN", kVtDate, 0, 36.5, u""sv, kSOk, u"1900/2/4 12:00:00"sv},
    // Negative dates: the fraction is the time of day.
    {"zh-CN", kVtDate, 0, -1.5, u""sv, kSOk, u"1899/12/29 12:00:00"sv},
    {"en-US", kVtDate, 0, -1.5, u""sv, kSOk, u"12/29/1899 12:00:00 PM"sv},
    {"en-US", kVtDate, 0, -0.5, u""sv, kSOk, u"12:00:00 PM"sv},
    {"zh-CN", kVtDate, 0, -1.9999999, u""sv, kSOk, u"1899/12/30 00:00:00"sv},
    // Rounding to the nearest second, into the next day; the parts shown follow the value
    // before rounding.
    {"zh-CN", kVtDate, 0, 45366.999999, u""sv, kSOk, u"2024/3/16 00:00:00"sv},
    {"en-US", kVtDate, 0, 45366.999999, u""sv, kSOk, u"3/16/2024 12:00:00 AM"sv},
    {"en-US", kVtDate, 0, 45366.0000001, u""sv, kSOk, u"3/15/2024 12:00:00 AM"sv},
    {"zh-CN", kVtDate, 0, 45366.00001, u""sv, kSOk, u"2024/3/15 00:00:01"sv},
    {"en-US", kVtDate, 0, 0.999999, u""sv, kSOk, u"12:00:00 AM"sv},
    // The valid range: 100-01-01 up to the end of 9999-12-31.
    {"zh-CN", kVtDate, 0, -657434.0, u""sv, kSOk, u"100/1/1"sv},
    {"en-US", kVtDate, 0, -657434.5, u""sv, kSOk, u"1/1/100 12:00:00 PM"sv},
    {"en-US", kVtDate, 0, 2958465.99999, u""sv, kSOk, u"12/31/9999 11:59:59 PM"sv},
    {"zh-CN", kVtDate, 0, 2958465.999999, u""sv, kSOk, u"10000/1/1 00:00:00"sv},
    {nullptr, kVtDate, 0, -657435.0, u""sv, kEInvalidArg, u""sv},
    {nullptr, kVtDate, 0, 2958466.0, u""sv, kEInvalidArg, u""sv},
    {nullptr, kVtDate, 0, 1e300, u""sv, kEInvalidArg, u""sv},
    {nullptr, kVtDate, 0, -kInf, u""sv, kEInvalidArg, u""sv},
    // Not a number passes the range test and reads as day 0 at midnight (Wine).
    {"zh-CN", kVtDate, 0, kNaN, u""sv, kSOk, u"1899/12/30 00:00:00"sv},
};

}  // namespace quillet::vectors
