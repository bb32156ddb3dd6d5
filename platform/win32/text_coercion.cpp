// The standard coercion of an Automation value to a string, by oleaut32.
#include <algorithm>
#include <atomic>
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
  struct Reading {
    ULONGLONG at = 0;
    PlainSeparators known;
  };
  static thread_local Reading reading;  // one thread-local look-up a call
  const ULONGLONG now = GetTickCount64();
  if (now != reading.at) {
    reading.known.point = SettingIs(LOCALE_SDECIMAL, L".");
    reading.known.minus = SettingIs(LOCALE_SNEGATIVESIGN, L"-");
    reading.at = now;
  }
  return reading.known;
}

// oleaut32 writes a double as printf's %.15G in the C locale, then puts the user's
// decimal separator in place of the point. Where that separator is the point itself
// (or the number has none: a whole number below 1E+15) and the number is not negative
// or the user's negative sign is '-', the text is the one RealTextUnlessTie writes,
// where that can decide the rounding. The text is ASCII, which every ANSI code page
// keeps byte for byte.
bool NumberTextWithoutOleaut32(double value, std::string& text) {
  const double magnitude = std::fabs(value);
  uint64_t integer = 0;
  const bool whole = WholeBelow1e15(magnitude, integer);
  if (!whole || value < 0) {
    const PlainSeparators plain = CurrentSeparators();
    if (!whole && !plain.point) return false;
    if (value < 0 && !plain.minus) return false;
  }
  return RealTextUnlessTie(value, text);
}

// The texts oleaut32 gave for dates, for every thread: a sheet repeats its dates (45
// years of days are 16,436), and every coercion of one sets up a runtime locale, which
// the threads of a large read would queue for. Entries are only added, up to half the
// table (then the rest go to oleaut32 each time), and are read without a lock: each is
// published once complete, and a reader that meets one still being written looks no
// further.
class DateTexts {
 public:
  static DateTexts& Shared() {
    static DateTexts* table = new DateTexts;  // never freed: threads may read it to the end
    return *table;
  }

  // Whether no more texts are kept (the rest go to oleaut32 each time).
  bool Full() const { return kept_.load(std::memory_order_relaxed) >= kSlots / 2; }

  bool Find(double date, LCID locale, std::string& text) const {
    const uint64_t bits = Bits(date);
    for (size_t slot = Slot(bits, locale);; slot = (slot + 1) & (kSlots - 1)) {
      const Entry& e = entries_[slot];
      const uint32_t state = e.state.load(std::memory_order_acquire);
      if (state != kReady) return false;
      if (e.bits == bits && e.locale == locale) {
        text.assign(e.text, e.length);
        return true;
      }
    }
  }

  // The coercion of a date not found, by oleaut32, kept. One thread at a time asks
  // oleaut32: threads that do so at once spend three times as long in its locks.
  void Make(const automation::Variant& date, LCID locale, std::string& text) {
    const uint64_t bits = Bits(date.realValue());
    win32::CoercionWaiting waiting;
    win32::SpinLocked locked(lock_);
    size_t slot = Slot(bits, locale);
    for (;; slot = (slot + 1) & (kSlots - 1)) {
      const Entry& e = entries_[slot];
      if (e.state.load(std::memory_order_relaxed) != kReady) break;
      if (e.bits == bits && e.locale == locale) {  // another thread made it meanwhile
        text.assign(e.text, e.length);
        return;
      }
    }
    text = CoerceToNarrow(date);
    if (Full() || text.size() > sizeof(Entry::text)) return;
    Entry& e = entries_[slot];
    e.bits = bits;
    e.locale = locale;
    e.length = static_cast<uint8_t>(text.size());
    std::memcpy(e.text, text.data(), text.size());
    e.state.store(kReady, std::memory_order_release);
    kept_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 16;
  static constexpr uint32_t kReady = 1;
  struct Entry {
    uint64_t bits;
    LCID locale;
    std::atomic<uint32_t> state;  // 0 free, kReady once written
    uint8_t length;
    char text[23];
  };

  DateTexts() : entries_(new Entry[kSlots]()) {}
  static uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  static size_t Slot(uint64_t bits, LCID locale) {
    return static_cast<size_t>(((bits ^ locale) * 0x9E3779B97F4A7C15ull) >> 48) & (kSlots - 1);
  }

  std::unique_ptr<Entry[]> entries_;
  win32::SpinLock lock_;
  std::atomic<size_t> kept_{0};  // changed under lock_
};

}  // namespace

namespace win32 {

bool KeepDateTexts(const VARIANT* cells, size_t count, const std::atomic<bool>& stop) {
  DateTexts& known = DateTexts::Shared();
  const LCID locale = GetUserDefaultLCID();
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (V_VT(&cells[i]) != VT_DATE) continue;
    if (stop.load(std::memory_order_relaxed) || known.Full()) return false;
    const double date = V_DATE(&cells[i]);
    if (known.Find(date, locale, text)) continue;
    try {
      known.Make(automation::Variant::Date(date), locale, text);
    } catch (...) {
      return false;  // the coercion that needs it fails in its turn, with its own failure
    }
  }
  return true;
}

}  // namespace win32

// A string or an empty value coerces to itself; only other values need oleaut32.
void CoerceToAnsiInto(const automation::Variant& value, std::string& out) {
  const automation::VarType type = value.type();
  if (type == automation::VarType::Empty) {
    out.clear();
    return;
  }
  if (type == automation::VarType::BStr) {
    const std::u16string_view text = value.text();
    // ASCII, the whole of most texts, is the same in every ANSI code page.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
      out.assign(text.begin(), text.end());
    else
      out = WideToAnsi(text);
    return;
  }
  if (type == automation::VarType::R8) {
    const double real = value.realValue();
    if (NumberTextWithoutOleaut32(real, out)) return;
    NumberContext context;
    if (!CurrentNumberContext(context)) {
      out = CoerceToNarrow(value);
      return;
    }
    static thread_local std::unique_ptr<CoercionMemo<12, NumberContext>> numbers(
        new CoercionMemo<12, NumberContext>);
    if (const std::string* known = numbers->Find(real, context)) {
      out = *known;
      return;
    }
    out = CoerceToNarrow(value);
    numbers->Keep(real, context, out);
    return;
  }
  if (type == automation::VarType::Date) {
    const double date = value.realValue();
    const LCID locale = GetUserDefaultLCID();
    DateTexts& known = DateTexts::Shared();
    if (!known.Find(date, locale, out)) known.Make(value, locale, out);
    return;
  }
  out = CoerceToNarrow(value);
}

std::string CoerceToAnsi(const automation::Variant& value) {
  std::string out;
  CoerceToAnsiInto(value, out);
  return out;
}

}  // namespace quillet::platform
