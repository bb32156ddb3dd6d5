// Date serial numbers of the 1900 date system, as Excel counts them: 1 is 1900-01-01,
// 60 the fictitious 1900-02-29, 61 1900-03-01; the fraction is the time of day.
#pragma once

#include <cstdint>

namespace quillet::engine {

// Serials Excel can show as a date: 0 (shown as 1900-01-00) up to 9999-12-31.
constexpr double kMaxDateSerial = 2958466.0;
inline bool IsDisplayableDate(double serial) { return serial >= 0 && serial < kMaxDateSerial; }

struct CivilDate {
  int32_t year = 1900;
  int32_t month = 1;   // 1-12
  int32_t day = 0;     // 0 only for serial 0
  int32_t weekday = 0; // 0 = Sunday
};

// The calendar date of a whole serial (>= 0).
CivilDate DateOfSerial(int64_t days);

// Excel serial <-> OLE DATE (days since 1899-12-30): equal from 61 (1900-03-01) on; below
// 60 an OLE date is one day further (serial 1 = OLE 2.0); serial 60 has no OLE date of
// its own and maps to 60 (1900-02-28 in OLE terms). Times of day (0 <= serial < 1) are
// the same number in both, as Excel hands them out: a time without a date.
double SerialToOleDate(double serial);
double OleDateToSerial(double oleDate);

}  // namespace quillet::engine
