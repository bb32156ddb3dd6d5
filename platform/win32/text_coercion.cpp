// The standard coercion of an Automation value to a string, by oleaut32.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/shared/number_text.h"
#include "platform/win32/spin_lock.h"
#include "platform/win32/variant_conversion.h"

namespace quillet::platform {

namespace {

// VariantChangeType to VT_BSTR into text, or the failure as an exception.
void Coerce(const automation::Variant& value, win32::ScopedVariant& text) {
  win32::ScopedVariant source;
  win32::ToVariant(value, *source.get());
  HRESULT hr = VariantChangeType(text.get(), source.get(), 0, VT_BSTR);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) throw automation::AutomationError(hr);
  if (V_VT(&*text) != VT_BSTR) throw automation::AutomationError(automation::kDispETypeMismatch);
}

// The coercion's text in the ANSI code page, straight from the BSTR.
std::string CoerceToNarrow(const automation::Variant& value) {
  win32::ScopedVariant text;
  Coerce(value, text);
  const BSTR b = V_BSTR(&*text);
  const UINT length = b ? SysStringLen(b) : 0;
  if (length == 0) return std::string();
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(b), length));
}

}  // namespace

std::u16string CoerceToText(const automation::Variant& value) {
  win32::ScopedVariant text;
  Coerce(value, text);
  return win32::FromBStr(V_BSTR(&*text));
}

namespace {

// oleaut32 sets up a runtime locale for every coercion of a number or a date (under
// Wine a large part of a read). The texts of recent values are kept per thread, with
// what else they depend on (Context, compared with ==).
template <int SlotBits, typename Context>
class CoercionMemo {
 public:
  const std::string* Find(double value, const Context& context) const {
    const Entry& e = entries_[Slot(value)];
    return e.used && Bits(e.value) == Bits(value) && e.context == context ? &e.text : nullptr;
  }
  void Keep(double value, const Context& context, const std::string& text) {
    Entry& e = entries_[Slot(value)];
    e.used = true;
    e.value = value;
    e.context = context;
    e.text = text;
  }

 private:
  struct Entry {
    bool used = false;
    double value = 0;
    Context context{};
    std::string text;
  };
  static uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  static size_t Slot(double value) {
    return static_cast<size_t>((Bits(value) * 0x9E3779B97F4A7C15ull) >> (64 - SlotBits));
  }
  Entry entries_[size_t{1} << SlotBits];
};

// The user's setting into text (at most 7 characters, as every one of them is); false
// when it cannot be read.
template <size_t N>
bool ReadSetting(LCTYPE setting, wchar_t (&text)[N]) {
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, setting, text, N) > 0;
}

bool SettingIs(LCTYPE setting, const wchar_t* expected) {
  wchar_t text[8] = {};
  return ReadSetting(setting, text) && std::wcscmp(text, expected) == 0;
}

// What oleaut32's text of a double depends on besides the value.
struct NumberContext {
  LCID locale = 0;
  wchar_t separator[8] = {};
  wchar_t sign[8] = {};
  bool operator==(const NumberContext& o) const {
    return locale == o.locale && std::wcscmp(separator, o.separator) == 0 &&
           std::wcscmp(sign, o.sign) == 0;
  }
};

bool CurrentNumberContext(NumberContext& context) {
  context.locale = GetUserDefaultLCID();
  return ReadSetting(LOCALE_SDECIMAL, context.separator) &&
         ReadSetting(LOCALE_SNEGATIVESIGN, context.sign);
}

// Whether the user's decimal separator is the point and the negative sign '-': read
// again once the system's clock has ticked since the last reading (every 16 ms or so),
// as every reading takes a lock that all threads share.
struct PlainSeparators {
  bool point = false;
  bool minus = false;
};

PlainSeparators CurrentSeparators() {
  static thread_local ULONGLONG readAt = 0;
  static thread_local PlainSeparators known;
  const ULONGLONG now = GetTickCount64();
  if (now != readAt) {
    known.point = SettingIs(LOCALE_SDECIMAL, L".");
    known.minus = SettingIs(LOCALE_SNEGATIVESIGN, L"-");
    readAt = now;
  }
  return known;
}

// oleaut32 writes a double as printf's %.15G in the C locale, then puts the user's
// decimal separator in place of the point. Where that separator is the point itself
// (or the number has none: a whole number below 1E+15) and the number is not negative
// or the user's negative sign is '-', the text is the one RealTextUnlessTie writes,
// where that can decide the rounding. The text is ASCII, which every ANSI code page
// keeps byte for byte.
bool NumberTextWithoutOleaut32(double value, std::string& text) {
  const double magnitude = std::fabs(value);
  const bool whole = magnitude < 1e15 && magnitude == std::trunc(magnitude);
  if (!whole || value < 0) {
    const PlainSeparators plain = CurrentSeparators();
    if (!whole && !plain.point) return false;
    if (value < 0 && !plain.minus) return false;
  }
  return RealTextUnlessTie(value, text);
}

}  // namespace

// A string or an empty value coerces to itself; only other values need oleaut32.
std::string CoerceToAnsi(const automation::Variant& value) {
  const automation::VarType type = value.type();
  if (type == automation::VarType::Empty) return std::string();
  if (type == automation::VarType::BStr)
    return value.text().empty() ? std::string() : WideToAnsi(value.text());
  std::string narrow;
  if (type == automation::VarType::R8) {
    const double real = value.realValue();
    if (NumberTextWithoutOleaut32(real, narrow)) return narrow;
    NumberContext context;
    if (!CurrentNumberContext(context)) return CoerceToNarrow(value);
    static thread_local std::unique_ptr<CoercionMemo<12, NumberContext>> numbers(
        new CoercionMemo<12, NumberContext>);
    if (const std::string* known = numbers->Find(real, context)) return *known;
    narrow = CoerceToNarrow(value);
    numbers->Keep(real, context, narrow);
    return narrow;
  }
  if (type == automation::VarType::Date) {
    // 16,384 of them, apart from the numbers, so that many distinct numbers never push
    // out the dates that a sheet repeats (45 years of days); one table for every thread,
    // as the parts of a large read are converted at once, and in front of it a table of
    // each thread's own, so that the threads of a read do not queue for the lock.
    static win32::SpinLock lock;
    static CoercionMemo<14, LCID> dates;
    static thread_local std::unique_ptr<CoercionMemo<13, LCID>> recentDates(
        new CoercionMemo<13, LCID>);
    const double date = value.realValue();
    const LCID locale = GetUserDefaultLCID();
    if (const std::string* known = recentDates->Find(date, locale)) return *known;
    bool kept = false;
    {
      win32::SpinLocked locked(lock);
      if (const std::string* known = dates.Find(date, locale)) {
        narrow = *known;
        kept = true;
      }
    }
    if (!kept) {
      narrow = CoerceToNarrow(value);
      win32::SpinLocked locked(lock);
      dates.Keep(date, locale, narrow);
    }
    recentDates->Keep(date, locale, narrow);
    return narrow;
  }
  return CoerceToNarrow(value);
}

}  // namespace quillet::platform
