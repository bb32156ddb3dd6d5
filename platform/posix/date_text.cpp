/*
 * Splits an OLE date into whole days and seconds of the day, decides from the unrounded value
 * which parts to show, then writes them in the locale's order. Rounding can carry into the next
 * day, so the calendar date is worked out only after it. The caller's text is replaced only once
 * the range test has passed; on an error it keeps its old content.
 */
#include "platform/posix/date_text.h"

#include <cmath>
#include <cstdint>

#include "automation/date_serial.h"

namespace quillet::platform::posix {

namespace {

// Valid serials are above the day before 100-01-01 and below 10000-01-01.
constexpr double kFirstInvalidBelow = -657435.0;
constexpr double kFirstInvalidAbove = 2958466.0;

// Appends the decimal digits of n, with leading zeros up to width digits.
void AppendNumber(std::string& text, unsigned long long n, int width) {
  // Digits are collected lowest first and padded at the high end, then copied out backwards: 7
  // with width 2 is stored as '7', '0' and appended as "07". The do loop gives zero its one digit.
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (; count < width; ++count) digits[count] = '0';
  while (count > 0) text += digits[--count];
}

}  // namespace

automation::HResult DateText(double oleDate, Locale locale, std::string& text) {
  if (oleDate <= kFirstInvalidBelow || oleDate >= kFirstInvalidAbove)
    return automation::kEInvalidArg;

  bool showDate = true;
  bool showTime = true;
  int64_t days = 0;
  int64_t seconds = 0;
  if (std::isnan(oleDate)) {
    // Passes the range test; the coercion then reads it as day 0, midnight, both parts.
  } else {
    // Truncation, not floor, because the fraction counts forward even on negative days: -1.25 is
    // day -1 at 06:00, where floor would give day -2 at 18:00.
    const double whole = std::trunc(oleDate);
    const double fraction = std::fabs(oleDate - whole);
    showDate = whole != 0;
    showTime = fraction != 0 || whole == 0;
    days = static_cast<int64_t>(whole);
    seconds = static_cast<int64_t>(std::floor(fraction * 86400.0 + 0.5));
    // For example 2.999999 gives 86400 seconds and becomes day 3 at midnight; showTime was set
    // before, so the time still appears.
    if (seconds >= 86400) {  // rounded up to midnight: the next day
      seconds = 0;
      ++days;
    }
  }

  const automation::CivilDate date = automation::DateOfOleDay(days);
  const unsigned hour = static_cast<unsigned>(seconds / 3600);
  const unsigned minute = static_cast<unsigned>(seconds / 60 % 60);
  const unsigned second = static_cast<unsigned>(seconds % 60);
  text.clear();
  if (showDate) {
    // Valid serials give years 100 to 9999.
    const auto year = static_cast<unsigned long long>(date.year);
    const auto month = static_cast<unsigned long long>(date.month);
    const auto day = static_cast<unsigned long long>(date.day);
    if (locale == Locale::EnUS) {
      AppendNumber(text, month, 1);
      text += '/';
      AppendNumber(text, day, 1);
      text += '/';
      AppendNumber(text, year, 1);
    } else {
      AppendNumber(text, year, 1);
      text += '/';
      AppendNumber(text, month, 1);
      text += '/';
      AppendNumber(text, day, 1);
    }
  }
  if (showTime) {
    if (showDate) text += ' ';
    const bool twelveHours = locale == Locale::EnUS;
    // On the 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
    const unsigned shownHour = !twelveHours ? hour : hour % 12 == 0 ? 12 : hour % 12;
    AppendNumber(text, shownHour, twelveHours ? 1 : 2);
    text += ':';
    AppendNumber(text, minute, 2);
    text += ':';
    AppendNumber(text, second, 2);
    if (twelveHours) text += hour < 12 ? " AM" : " PM";
  }
  return automation::kSOk;
}

}  // namespace quillet::platform::posix
