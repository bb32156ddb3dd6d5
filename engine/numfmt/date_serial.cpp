#include "engine/numfmt/date_serial.h"

namespace quillet::engine {

namespace {
// Days since 1970-01-01 to y/m/d (Howard Hinnant's civil_from_days).
void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kOleEpochFromUnix = -25569;
}  // namespace

CivilDate DateOfSerial(int64_t days) {
  CivilDate date;
  if (days == 0) {
    date.year = 1900, date.month = 1, date.day = 0, date.weekday = 6;
    return date;
  }
  if (days == 60) {
    date.year = 1900, date.month = 2, date.day = 29, date.weekday = 3;
    return date;
  }
  int64_t ole = days < 60 ? days + 1 : days;
  CivilFromDays(ole + kOleEpochFromUnix, date.year, date.month, date.day);
  // Excel counts 1900-01-01 as a Sunday, the fictitious leap day included.
  date.weekday = static_cast<int32_t>((days + 6) % 7);
  return date;
}

// A serial below 1 is a time of day without a date, in both counts.
double SerialToOleDate(double serial) {
  if (serial >= 0 && serial < 1) return serial;
  return serial < 60 ? serial + 1 : serial;
}

double OleDateToSerial(double oleDate) {
  if (oleDate >= 0 && oleDate < 1) return oleDate;
  return oleDate < 60 ? oleDate - 1 : oleDate;
}

}  // namespace quillet::engine
