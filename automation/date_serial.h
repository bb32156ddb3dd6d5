// Dates as Excel and OLE Automation count them: serial numbers of the 1900 and 1904 date
// systems, calendar dates, and OLE DATEs.
//
// In the 1900 system, 1 is 1900-01-01, 60 the fictitious 1900-02-29 (Excel takes 1900 for
// a leap year) and 61 1900-03-01; 0 is shown as 1900-01-00. In the 1904 system, 0 is
// 1904-01-01, serial 1462 of the 1900 system. An OLE DATE counts days from 1899-12-30.
// The fraction of a serial or OLE DATE is the time of day.
#pragma once

#include <cstdint>

namespace quillet::automation {

// Serials Excel can show as a date: 0 (shown as 1900-01-00) up to 9999-12-31.
constexpr double kMaxDateSerial = 2958466.0;
inline bool IsDisplayableDate(double serial) { return serial >= 0 && serial < kMaxDateSerial; }

// A serial of the 1904 date system plus this is the same day's serial of the 1900 system.
constexpr double kDate1904Offset = 1462;

struct CivilDate {
  int32_t year = 1900;
  int32_t month = 1;    // 1-12
  int32_t day = 0;      // 0 only for serial 0
  int32_t weekday = 0;  // 0 = Sunday
};

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

// The calendar date of a whole 1900-system serial (>= 0).
CivilDate DateOfSerial(int64_t days);

// The 1900-system serial of a calendar date, unchecked: 1900-02-29 is 60, dates before it
// count from 1899-12-31, later ones from 1899-12-30.
int64_t SerialOfCivil(int64_t year, unsigned month, unsigned day);

// The serial of a date Excel's calendar has (years 1900..9999, 1900 a leap year); false
// for any other date.
bool SerialOfDate(int year, int month, int day, double& serial);

// The calendar date of a whole OLE DATE (days since 1899-12-30, any sign).
CivilDate DateOfOleDay(int64_t oleDays);

// Excel serial <-> OLE DATE: equal from 61 (1900-03-01) on; below 60 an OLE date is one
// day further (serial 1 = OLE 2.0); serial 60 has no OLE date of its own and maps to 60
// (1900-02-28 in OLE terms). Times of day (0 <= serial < 1) are the same number in both,
// as Excel hands them out: a time without a date.
double SerialToOleDate(double serial);
double OleDateToSerial(double oleDate);

}  // namespace quillet::automation
