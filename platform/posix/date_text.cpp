#include "platform/posix/date_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "automation/date_serial.h"

namespace quillet::platform::posix {

namespace {

// Valid serials are above the day before 100-01-01 and below 10000-01-01.
constexpr double kFirstInvalidBelow = -657435.0;
constexpr double kFirstInvalidAbove = 2958466.0;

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
    const double whole = std::trunc(oleDate);
    const double fraction = std::fabs(oleDate - whole);
    showDate = whole != 0;
    showTime = fraction != 0 || whole == 0;
    days = static_cast<int64_t>(whole);
    seconds = static_cast<int64_t>(std::floor(fraction * 86400.0 + 0.5));
    if (seconds >= 86400) {  // rounded up to midnight: the next day
      seconds = 0;
      ++days;
    }
  }

  const automation::CivilDate date = automation::DateOfOleDay(days);
  const unsigned hour = static_cast<unsigned>(seconds / 3600);
  const unsigned minute = static_cast<unsigned>(seconds / 60 % 60);
  const unsigned second = static_cast<unsigned>(seconds % 60);
  char buffer[64];
  text.clear();
  if (showDate) {
    if (locale == Locale::EnUS)
      std::snprintf(buffer, sizeof buffer, "%d/%d/%d", date.month, date.day, date.year);
    else
      std::snprintf(buffer, sizeof buffer, "%d/%d/%d", date.year, date.month, date.day);
    text += buffer;
  }
  if (showTime) {
    if (showDate) text += ' ';
    if (locale == Locale::EnUS) {
      const unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
      std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u %s", hour12, minute, second,
                    hour < 12 ? "AM" : "PM");
    } else {
      std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", hour, minute, second);
    }
    text += buffer;
  }
  return automation::kSOk;
}

}  // namespace quillet::platform::posix
