// The settings standing in for the Windows system settings, OLE set-up and the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/posix/platform_settings.h"

namespace {

namespace platform = quillet::platform;
namespace posix = quillet::platform::posix;
using posix::Locale;

// Null, empty and unsupported values fall back to 936 and zh-CN. The code page text must match
// exactly, so a leading space is enough to reject " 1252", whereas the locale accepts other letter
// case and an underscore for the hyphen.
TEST(Settings, ValuesOfTheEnvironmentVariables) {
  struct CodePageCase {
    const char* value;
    unsigned codePage;
  };
  for (const auto& c : {CodePageCase{nullptr, 936}, CodePageCase{"936", 936},
                        CodePageCase{"1252", 1252}, CodePageCase{"", 936},
                        CodePageCase{"65001", 936}, CodePageCase{" 1252", 936}}) {
    EXPECT_EQ(posix::CodePageFromSetting(c.value), c.codePage) << (c.value ? c.value : "(unset)");
  }
  struct LocaleCase {
    const char* value;
    Locale locale;
  };
  for (const auto& c : {LocaleCase{nullptr, Locale::ZhCN}, LocaleCase{"zh-CN", Locale::ZhCN},
                        LocaleCase{"en-US", Locale::EnUS}, LocaleCase{"EN-us", Locale::EnUS},
                        LocaleCase{"en_US", Locale::EnUS}, LocaleCase{"de-DE", Locale::ZhCN},
                        LocaleCase{"", Locale::ZhCN}}) {
    EXPECT_EQ(posix::LocaleFromSetting(c.value), c.locale) << (c.value ? c.value : "(unset)");
  }
}

// Holds only while no override is in force, so a test that sets one has to clear it again.
TEST(Settings, WithoutOverrideTheEnvironmentDecides) {
  EXPECT_EQ(platform::AnsiCodePage(), posix::CodePageFromSetting(std::getenv("QUILLET_CODEPAGE")));
  EXPECT_EQ(posix::UserLocale(), posix::LocaleFromSetting(std::getenv("QUILLET_LOCALE")));
}

TEST(Settings, OverridesChangeCodePageAndLocale) {
  ASSERT_TRUE(posix::SetCodePageForTesting(1252));
  EXPECT_EQ(platform::AnsiCodePage(), 1252u);
  // In 1252 each byte is a character, so D6 D0 gives two of them; in 936 D6 is a lead byte and the
  // same pair gives one, U+4E2D.
  EXPECT_FALSE(platform::IsLeadByte(0xD6));
  EXPECT_EQ(platform::AnsiToWide("\xD6\xD0"), u"\u00D6\u00D0");

  // A refused code page leaves the earlier override in force.
  EXPECT_FALSE(posix::SetCodePageForTesting(65001));
  EXPECT_EQ(platform::AnsiCodePage(), 1252u);

  ASSERT_TRUE(posix::SetCodePageForTesting(936));
  EXPECT_TRUE(platform::IsLeadByte(0xD6));
  EXPECT_EQ(platform::AnsiToWide("\xD6\xD0"), u"\u4E2D");

  // The whole part 45366 is the day 2024-03-15 and the fraction .5 is noon, which shows the
  // 12-hour form against the 24-hour form.
  const auto date = quillet::automation::Variant::Date(45366.5);
  posix::SetLocaleForTesting(Locale::EnUS);
  EXPECT_EQ(platform::CoerceToText(date), u"3/15/2024 12:00:00 PM");
  posix::SetLocaleForTesting(Locale::ZhCN);
  EXPECT_EQ(platform::CoerceToText(date), u"2024/3/15 12:00:00");

  // An override by name is strict: "de-DE" is refused and changes nothing, whereas
  // LocaleFromSetting turns the same text into zh-CN.
  EXPECT_FALSE(posix::SetLocaleForTesting("de-DE"));
  EXPECT_EQ(posix::UserLocale(), Locale::ZhCN);
  EXPECT_TRUE(posix::SetLocaleForTesting("en-US"));
  EXPECT_EQ(posix::UserLocale(), Locale::EnUS);

  posix::ClearLocaleForTesting();
  EXPECT_EQ(posix::UserLocale(), posix::LocaleFromSetting(std::getenv("QUILLET_LOCALE")));
  // Code page 0 removes the override and counts as success.
  ASSERT_TRUE(posix::SetCodePageForTesting(0));
  EXPECT_EQ(platform::AnsiCodePage(), posix::CodePageFromSetting(std::getenv("QUILLET_CODEPAGE")));
}

TEST(Ole, InitAndUninitAreCounted) {
  // The depth is compared with its value at the start, so the test does not assume that it begins
  // at zero.
  const int before = posix::OleInitDepth();
  platform::OleInit();
  platform::OleInit();
  EXPECT_EQ(posix::OleInitDepth(), before + 2);
  platform::OleUninit();
  platform::OleUninit();
  EXPECT_EQ(posix::OleInitDepth(), before);
}

TEST(LocalClock, FormatsTheCurrentLocalTime) {
  const std::time_t before = std::time(nullptr);
  const std::string text = platform::FormatLocalTime("%Y%m%d%H%M%S");
  const std::time_t after = std::time(nullptr);
  // Four digits for the year and two for each of the five other fields.
  ASSERT_EQ(text.size(), 14u) << text;
  std::tm parsed{};
  ASSERT_NE(strptime(text.c_str(), "%Y%m%d%H%M%S", &parsed), nullptr) << text;
  // The text does not say whether daylight saving time applies; -1 lets mktime work it out. The
  // zero from the initializer would mean standard time and could shift the result by an hour.
  parsed.tm_isdst = -1;
  const std::time_t shown = std::mktime(&parsed);
  // The time shown must lie between the two clock readings, with one second of slack at the lower
  // end.
  EXPECT_GE(shown, before - 1);
  EXPECT_LE(shown, after);
  // An empty format and a null one both give an empty text.
  EXPECT_EQ(platform::FormatLocalTime(""), "");
  EXPECT_EQ(platform::FormatLocalTime(nullptr), "");
}

}  // namespace
