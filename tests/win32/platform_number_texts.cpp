// The texts of doubles that the platform layer writes without oleaut32, against
// oleaut32's own coercion, on a large table of doubles from a fixed seed: every kind of
// double, decimals of every size, values next to and on the ties of the 15th digit, and
// the money-like values sheets are full of.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "automation/automation_error.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/shared/number_text.h"
#include "platform/win32/win32_api.h"
#include "platform_check.h"

using namespace quillet;

namespace {

constexpr int kDoubles = 200000;

// oleaut32's text of x, as VariantChangeType to VT_BSTR with no flags gives it.
std::u16string Oleaut32Text(double x, HRESULT& hr) {
  VARIANT source, text;
  VariantInit(&source);
  VariantInit(&text);
  V_VT(&source) = VT_R8;
  V_R8(&source) = x;
  hr = VariantChangeType(&text, &source, 0, VT_BSTR);
  std::u16string out = SUCCEEDED(hr) ? platform::win32::FromBStr(V_BSTR(&text)) : std::u16string();
  VariantClear(&text);
  return out;
}

std::string Narrow(const std::u16string& wide) { return platform::WideToAnsi(wide); }

std::string Describe(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// The i-th double of the table.
double TableDouble(std::mt19937_64& random, int i) {
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  double x = 0;
  switch (i % 6) {
    case 0: {  // any bit pattern: subnormal, huge, infinite, not a number
      const uint64_t bits = random();
      std::memcpy(&x, &bits, sizeof x);
      break;
    }
    case 1:
      x = mantissa(random) * std::pow(10.0, exponent(random));
      break;
    case 2: {  // next to a 16-digit text ending in 5
      char text[40];
      std::snprintf(text, sizeof text, "%.14fe%d", mantissa(random), exponent(random));
      std::string t = text;
      t.insert(t.find('e'), "5");
      x = std::strtod(t.c_str(), nullptr);
      if (i % 12 == 2) x = std::nextafter(x, random() % 2 ? 1e300 : -1e300);
      break;
    }
    case 3:  // few fraction bits: many exact ties
      x = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 40));
      break;
    case 4:  // amounts with 2 or 3 decimals
      x = static_cast<double>(random() % 100000000000ull) / (random() % 2 ? 100.0 : 1000.0);
      break;
    default:
      x = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
      break;
  }
  return i % 3 == 0 ? -x : x;
}

}  // namespace

WTEST(NumberTextsMatchOleaut32OnALargeTable) {
  std::mt19937_64 random(20261225);
  int shortest = 0, differences = 0;
  for (int i = 0; i < kDoubles; ++i) {
    const double x = TableDouble(random, i);
    HRESULT hr = S_OK;
    const std::u16string system = Oleaut32Text(x, hr);
    std::string ours, direct;
    bool same = true;
    if (platform::RealTextUnlessTie(x, direct)) {
      ++shortest;
      same = SUCCEEDED(hr) && Narrow(system) == direct;
    }
    try {
      ours = platform::CoerceToAnsi(automation::Variant::R8(x));
      same = same && SUCCEEDED(hr) && ours == Narrow(system);
    } catch (const automation::AutomationError& e) {
      same = same && e.hresult() == hr;
    }
    if (!same && ++differences <= 10)
      WCHECK_MSG(same, Describe(x) + ": oleaut32 " + Narrow(system) + ", written " + direct +
                           ", coerced " + ours);
  }
  WCHECK_MSG(differences == 0, std::to_string(differences) + " of " + std::to_string(kDoubles));
  // Nearly all of them are written without oleaut32 (the rest are subnormal, not
  // finite, or their shortest digits end in a 5 after the 15th).
  WCHECK_MSG(shortest > kDoubles * 8 / 10, std::to_string(shortest));
}

namespace {

// Sets one of the user's locale settings for the time it lives. The platform reads the
// settings again once the system's clock has ticked.
class LocaleSetting {
 public:
  LocaleSetting(LCTYPE type, const wchar_t* value) : type_(type) {
    saved_ok_ = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, saved_, 16) > 0;
    SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value);
    Sleep(50);
  }
  ~LocaleSetting() {
    if (saved_ok_) SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, saved_);
    Sleep(50);
  }

 private:
  LCTYPE type_;
  wchar_t saved_[16] = {};
  bool saved_ok_ = false;
};

}  // namespace

// A user's decimal separator or negative sign other than the point and '-' leaves the
// text to oleaut32. The settings belong to the whole prefix: only the en-US program
// changes them, which runs before and apart from every other test.
WTEST(NumberTextsFollowTheUsersSeparators) {
  if (GetUserDefaultLCID() != 0x0409) return;
  const double values[] = {1.5, -0.25, 0.5, 1234567.125, 2.5e20, -7.0, 1.0 / 3.0};
  {
    LocaleSetting comma(LOCALE_SDECIMAL, L",");
    HRESULT hr = S_OK;
    WCHECK_MSG(Oleaut32Text(1.5, hr) == u"1,5", "the setting did not reach oleaut32");
    for (double x : values) {
      const std::u16string system = Oleaut32Text(x, hr);
      WCHECK_MSG(platform::CoerceToAnsi(automation::Variant::R8(x)) == Narrow(system),
                 Describe(x) + ": oleaut32 " + Narrow(system));
    }
  }
  {
    LocaleSetting sign(LOCALE_SNEGATIVESIGN, L"~");
    HRESULT hr = S_OK;
    for (double x : values) {
      const std::u16string system = Oleaut32Text(x, hr);
      WCHECK_MSG(platform::CoerceToAnsi(automation::Variant::R8(x)) == Narrow(system),
                 Describe(x) + ": oleaut32 " + Narrow(system));
    }
  }
  HRESULT hr = S_OK;
  WCHECK_MSG(Oleaut32Text(-1.5, hr) == u"-1.5", "the settings were not restored");
}

// Dates coerced on several threads at once, each thread through the same dates in its
// own order, some of them more than once, give oleaut32's texts (the texts are kept for
// every thread once made).
WTEST(DateTextsOnSeveralThreadsMatchOleaut32) {
  std::vector<double> dates;
  for (int day = 0; day < 12000; ++day)
    dates.push_back(30000 + day * 1.5 + (day % 3 == 0 ? 0.25 : 0.0));  // some with a time
  std::vector<std::string> expected;
  int refused = 0;
  for (double date : dates) {
    VARIANT source, text;
    VariantInit(&source);
    VariantInit(&text);
    V_VT(&source) = VT_DATE;
    V_DATE(&source) = date;
    const HRESULT hr = VariantChangeType(&text, &source, 0, VT_BSTR);
    if (FAILED(hr)) ++refused;
    expected.push_back(SUCCEEDED(hr) ? Narrow(platform::win32::FromBStr(V_BSTR(&text))) : "");
    VariantClear(&text);
  }
  WCHECK_MSG(refused == 0, std::to_string(refused) + " dates refused by oleaut32");
  constexpr int kThreads = 6;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::string> firstWrong(kThreads);
  platform::RunTogether(kThreads, [&](int thread) {
    std::mt19937 random(static_cast<unsigned>(thread));
    for (int i = 0; i < 30000; ++i) {
      const size_t at = i < 12000 ? (static_cast<size_t>(i) * (thread + 1) * 7919) % dates.size()
                                  : random() % dates.size();
      std::string ours;
      try {
        ours = platform::CoerceToAnsi(automation::Variant::Date(dates[at]));
      } catch (...) {
        ours = "(failed)";
      }
      if (ours != expected[at] && wrong[thread]++ == 0)
        firstWrong[thread] = Describe(dates[at]) + ": " + ours + " where oleaut32 gives " + expected[at];
    }
  });
  for (int thread = 0; thread < kThreads; ++thread)
    WCHECK_MSG(wrong[thread] == 0, firstWrong[thread]);
}
