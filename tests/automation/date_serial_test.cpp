// Date serials, calendar dates and OLE DATEs. The calendar dates of serials from 61 on,
// their weekdays and the OLE DATE vectors agree with openpyxl's from_excel/to_excel and
// Python's datetime; below 61 Excel's own count (1900 a leap year) holds.
#include <gtest/gtest.h>

#include "automation/date_serial.h"

namespace quillet::automation {
namespace {

struct SerialCase {
  int64_t serial;
  int year, month, day;
  int weekday;  // 0 = Sunday
};

const SerialCase kSerials[] = {
    {1, 1900, 1, 1, 0},  // Excel: a Sunday (the real day was a Monday)
    {2, 1900, 1, 2, 1},         {59, 1900, 2, 28, 2},
    {60, 1900, 2, 29, 3},  // the day that never was
    {61, 1900, 3, 1, 4},        {366, 1900, 12, 31, 1},
    {367, 1901, 1, 1, 2},       {1462, 1904, 1, 1, 5},
    {36526, 2000, 1, 1, 6},     {45366, 2024, 3, 15, 5},
    {73051, 2100, 1, 1, 5},     {109574, 2199, 12, 31, 2},
    {2958465, 9999, 12, 31, 5},
};

TEST(DateSerial, CalendarDatesBothWays) {
  for (const auto& c : kSerials) {
    CivilDate date = DateOfSerial(c.serial);
    EXPECT_EQ(date.year, c.year) << c.serial;
    EXPECT_EQ(date.month, c.month) << c.serial;
    EXPECT_EQ(date.day, c.day) << c.serial;
    EXPECT_EQ(date.weekday, c.weekday) << c.serial;
    double serial = -1;
    ASSERT_TRUE(SerialOfDate(c.year, c.month, c.day, serial)) << c.serial;
    EXPECT_EQ(serial, static_cast<double>(c.serial));
    EXPECT_EQ(SerialOfCivil(c.year, c.month, c.day), c.serial);
  }
  CivilDate zero = DateOfSerial(0);  // shown as 1900-01-00
  EXPECT_EQ(zero.year * 10000 + zero.month * 100 + zero.day, 19000100);
}

TEST(DateSerial, DatesExcelsCalendarLacks) {
  struct Case {
    int year, month, day;
  };
  const Case cases[] = {{1899, 12, 31}, {10000, 1, 1}, {2023, 2, 29}, {2100, 2, 29},
                        {2024, 4, 31},  {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0}};
  for (const auto& c : cases) {
    double serial = 0;
    EXPECT_FALSE(SerialOfDate(c.year, c.month, c.day, serial))
        << c.year << "-" << c.month << "-" << c.day;
  }
  double leap = 0;
  EXPECT_TRUE(SerialOfDate(2000, 2, 29, leap));
  EXPECT_EQ(leap, 36585);
}

TEST(DateSerial, OleDates) {
  struct Case {
    double serial;
    double ole;
  };
  const Case cases[] = {{1, 2}, {59, 60}, {59.5, 60.5}, {60, 60}, {61, 61}, {45366.25, 45366.25}};
  for (const auto& c : cases) EXPECT_EQ(SerialToOleDate(c.serial), c.ole) << c.serial;
  EXPECT_EQ(OleDateToSerial(2), 1);
  EXPECT_EQ(OleDateToSerial(45366.5), 45366.5);
  EXPECT_EQ(OleDateToSerial(0.25), 0.25);  // a time of day stays one

  struct Day {
    int64_t ole;
    int year, month, day;
  };
  const Day days[] = {{-693593, 1, 1, 1}, {-657434, 100, 1, 1}, {-1, 1899, 12, 29},
                      {0, 1899, 12, 30},  {2, 1900, 1, 1},      {45366, 2024, 3, 15}};
  for (const auto& d : days) {
    CivilDate date = DateOfOleDay(d.ole);
    EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day,
              d.year * 10000 + d.month * 100 + d.day)
        << d.ole;
  }
}

TEST(DateSerial, TheTwoDateSystems) {
  // 2024-03-15 is 43904 in the 1904 system (openpyxl, CALENDAR_MAC_1904).
  EXPECT_EQ(43904 + kDate1904Offset, 45366);
  EXPECT_EQ(DateOfSerial(static_cast<int64_t>(0 + kDate1904Offset)).year, 1904);
}

}  // namespace
}  // namespace quillet::automation
