// The standard coercion of an Automation value to a string, by oleaut32.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "automation/automation_error.h"
#include "platform/platform.h"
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

// The text of a number or a date depends only on the value and the user's locale, and
// oleaut32 sets up a runtime locale for every such coercion (under Wine a large part of
// a read). The texts of recent values are kept per thread, for the locale they were
// made in.
template <int SlotBits>
class CoercionMemo {
 public:
  const std::string* Find(automation::VarType type, double value, LCID locale) {
    const Entry& e = entries_[Slot(type, value)];
    return e.used && e.type == type && e.locale == locale && SameBits(e.value, value) ? &e.text
                                                                                      : nullptr;
  }
  void Keep(automation::VarType type, double value, LCID locale, const std::string& text) {
    Entry& e = entries_[Slot(type, value)];
    e.used = true;
    e.type = type;
    e.value = value;
    e.locale = locale;
    e.text = text;
  }

 private:
  struct Entry {
    bool used = false;
    automation::VarType type = automation::VarType::Empty;
    double value = 0;
    LCID locale = 0;
    std::string text;
  };
  static uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  static bool SameBits(double a, double b) { return Bits(a) == Bits(b); }
  static size_t Slot(automation::VarType type, double value) {
    const uint64_t h = (Bits(value) ^ static_cast<uint64_t>(type)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> (64 - SlotBits));
  }
  Entry entries_[size_t{1} << SlotBits];
};

}  // namespace

// A whole number below 1E+15 (zero aside, whose sign oleaut32 drops): the digits that
// oleaut32's 15-digit form gives, which no locale setting changes (there is no decimal
// separator to replace).
bool WholeNumberText(double value, std::string& text) {
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude >= 1 && magnitude < 1e15) || magnitude != static_cast<double>(static_cast<int64_t>(magnitude)))
    return false;
  text = std::to_string(static_cast<int64_t>(value));
  return true;
}

// A string or an empty value coerces to itself; only other values need oleaut32.
std::string CoerceToAnsi(const automation::Variant& value) {
  const automation::VarType type = value.type();
  if (type == automation::VarType::Empty) return std::string();
  if (type == automation::VarType::BStr)
    return value.text().empty() ? std::string() : WideToAnsi(value.text());
  if (type == automation::VarType::R8 || type == automation::VarType::Date) {
    std::string narrow;
    if (type == automation::VarType::R8 && WholeNumberText(value.realValue(), narrow)) return narrow;
    // Numbers and dates in separate tables, so that many distinct numbers never push
    // out the dates that a sheet repeats (16,384 of them: 45 years of days).
    static thread_local std::unique_ptr<CoercionMemo<12>> numbers(new CoercionMemo<12>);
    static thread_local std::unique_ptr<CoercionMemo<14>> dates(new CoercionMemo<14>);
    const LCID locale = GetUserDefaultLCID();
    const double real = value.realValue();
    const std::string* known = type == automation::VarType::R8 ? numbers->Find(type, real, locale)
                                                               : dates->Find(type, real, locale);
    if (known) return *known;
    narrow = CoerceToNarrow(value);
    if (type == automation::VarType::R8)
      numbers->Keep(type, real, locale, narrow);
    else
      dates->Keep(type, real, locale, narrow);
    return narrow;
  }
  return CoerceToNarrow(value);
}

}  // namespace quillet::platform
