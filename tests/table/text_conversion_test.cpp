#include "table/text_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/posix/platform_settings.h"
#include "support/test_support.h"

namespace quillet::table {
namespace {

using automation::Variant;

class TextConversion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::posix::SetCodePageForTesting(936)); }
  void TearDown() override { platform::posix::SetCodePageForTesting(0); }
};

TEST_F(TextConversion, TextToBool) {
  struct Case {
    const char* text;
    bool result;
    bool destination;  // starting from the opposite of the expected value when set
  };
  const Case cases[] = {
      {"TRUE", true, true}, {"True", true, true},   {"1", true, true},
      {"0", true, false},   {"false", true, false}, {"yes", true, false},
      {" 1", true, false},  {"true ", true, false},
  };
  for (const Case& c : cases) {
    bool destination = !c.destination;
    EXPECT_EQ(TextToBool(c.text, destination), c.result) << c.text;
    EXPECT_EQ(destination, c.destination) << c.text;
  }
  for (bool start : {false, true}) {
    bool destination = start;
    EXPECT_FALSE(TextToBool("", destination));
    EXPECT_EQ(destination, start);
  }
}

TEST_F(TextConversion, TextToInt) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"12", 12},  {"-3", -3}, {"+7", 7},    {"12-3", 12},  {"-", 0},     {"--5", 0},
      {"+-1", 0},  {"0", 0},   {"007", 7},   {"", 9},       {" 12", 9},   {"2 ", 9},
      {"1.5", 9},  {"abc", 9}, {"2147483647", INT_MAX},     {"-2147483648", INT_MIN},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text, 9), c.value) << '"' << c.text << '"';
}

TEST_F(TextConversion, IntToText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-15), "-15");
  EXPECT_EQ(IntToText(12), "12");
  EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
}

TEST_F(TextConversion, RealToTextIgnoresTheLocale) {
  struct Case {
    double x;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {3, 2, "3.00"},
      {250 * 0.01, 2, "2.50"},
      {1234567.891, 2, "1234567.89"},
      {-0.125, 2, "-0.12"},  // exactly representable: rounds to even like printf
      {0.005, 2, "0.01"},    // 0.005 is stored slightly above the half
      {2.5, 0, "2"},
      {1e20, 2, "100000000000000000000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(RealToText(c.x, c.decimals), c.text) << c.x;
}

// A C locale whose decimal separator is ',' must not change the text. The locale is
// compiled into a private folder when the system has none installed.
TEST_F(TextConversion, RealToTextUnderACommaLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    const std::string dir = quillet::testing::MakeTempDir("locale");
    if (quillet::testing::RunCommand("localedef -i de_DE -f UTF-8 " + dir +
                                     "/de_DE.UTF-8 >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no locale with a decimal comma can be made";
    }
    setenv("LOCPATH", dir.c_str(), 1);
    const bool made = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    quillet::testing::RunCommand("rm -rf '" + dir + "'");
    ASSERT_TRUE(made);
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string text = RealToText(1234.5, 2);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_STREQ(probe, "0,5");  // the locale is really in force
  EXPECT_EQ(text, "1234.50");
}

TEST_F(TextConversion, RealToTextKeepsLongResultsWhole) {
  const std::string text = RealToText(1e300, 2);
  EXPECT_EQ(text.size(), 301u + 3u);
  EXPECT_EQ(text.substr(0, 1), "1");
  EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST_F(TextConversion, WideAndNarrow) {
  EXPECT_EQ(NarrowToWide(""), u"");
  EXPECT_EQ(WideToNarrow(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(WideToNarrow(u""), "");
  EXPECT_EQ(WideToNarrow(u"\u4E2D\u6587"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(NarrowToWide("\xD6\xD0\xCE\xC4 ab"), u"\u4E2D\u6587 ab");
  // A character code page 936 lacks becomes its default character.
  EXPECT_EQ(WideToNarrow(u"a\uAC00b"), "a?b");
  // Only the text before the terminating zero counts.
  EXPECT_EQ(WideToNarrow(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST_F(TextConversion, VariantToText) {
  EXPECT_EQ(VariantToText(Variant()), "");
  EXPECT_EQ(VariantToText(Variant::Text(u"\u4E2D\u6587")), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(VariantToText(Variant::I4(-42)), "-42");
  EXPECT_EQ(VariantToText(Variant::R8(2.5)), "2.5");
  try {
    VariantToText(Variant::Error(automation::kCellErrorNA));
    FAIL() << "an error value was coerced";
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.hresult(), automation::kDispETypeMismatch);
  }
}

TEST_F(TextConversion, TextToVariantAndBStr) {
  const Variant v = TextToVariant("\xD6\xD0" "007");
  EXPECT_EQ(v.type(), automation::VarType::BStr);
  EXPECT_EQ(v.text(), u"\u4E2D007");
  EXPECT_EQ(TextToVariant("").text(), u"");
  EXPECT_EQ(BStrToText(u"\u6587x"), "\xCE\xC4x");
}

// ASCII texts, every one of the 128 characters and NUL among them, come out of
// TextToVariant as the code page conversion gives them, in both code pages.
TEST_F(TextConversion, AsciiTextsAsTheCodePageReadsThem) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  const std::string texts[] = {all, std::string("a\0b", 3), "B12", "C100000", std::string(300, 'z')};
  for (unsigned codePage : {936u, 1252u}) {
    ASSERT_TRUE(platform::posix::SetCodePageForTesting(codePage));
    for (const std::string& text : texts) {
      const Variant v = TextToVariant(text);
      ASSERT_EQ(v.type(), automation::VarType::BStr);
      EXPECT_EQ(v.text(), platform::AnsiToWide(text)) << codePage << " " << text.size();
      // And back: the code page writes them as the same bytes.
      EXPECT_EQ(BStrToText(v.text()), platform::WideToAnsi(v.text())) << codePage << " " << text.size();
      EXPECT_EQ(BStrToText(v.text()), text);
    }
  }
}

// The Variants of an array's many texts read as TextToVariant's, long, short and empty
// texts among them, after their maker is gone.
TEST_F(TextConversion, TextVariantsMatchTextToVariant) {
  std::vector<std::string> texts = {"", "a", "\xD6\xD0" "007", std::string(40000, 'x'), "plain text"};
  for (int i = 0; i < 3000; ++i) texts.push_back("row " + IntToText(i) + (i % 3 ? "\xCE\xC4" : ""));
  std::vector<Variant> made;
  {
    TextVariants variants;
    for (const std::string& text : texts) made.push_back(variants(text));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(made[i].type(), automation::VarType::BStr);
    EXPECT_EQ(made[i].text(), TextToVariant(texts[i]).text()) << i;
  }
}

}  // namespace
}  // namespace quillet::table
