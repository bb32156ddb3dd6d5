#include "automation/date_serial.h"

namespace quillet::automation {

namespace {
// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kOleEpochFromUnix = -25569;
}  // namespace

// Howard Hinnant's days_from_civil and civil_from_days.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

CivilDate DateOfOleDay(int64_t oleDays) {
  int64_t year;
  unsigned month, day;
  CivilFromDays(oleDays + kOleEpochFromUnix, year, month, day);
  CivilDate date;
  date.year = static_cast<int32_t>(year);
  date.month = static_cast<int32_t>(month);
  date.day = static_cast<int32_t>(day);
  // 1899-12-30 was a Saturday.
  date.weekday = static_cast<int32_t>(((oleDays + 6) % 7 + 7) % 7);
  return date;
}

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
  date = DateOfOleDay(days < 60 ? days + 1 : days);
  // Excel counts 1900-01-01 as a Sunday, the fictitious leap day included.
  date.weekday = static_cast<int32_t>((days + 6) % 7);
  return date;
}

int64_t SerialOfCivil(int64_t year, unsigned month, unsigned day) {
  if (year == 1900 && month == 2 && day == 29) return 60;
  int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
  return days < 61 ? days - 1 : days;
}

bool SerialOfDate(int year, int month, int day, double& serial) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 || year == 1900;
  int monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > monthDays) return false;
  serial = static_cast<double>(
      SerialOfCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
  return true;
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

}  // namespace quillet::automation
