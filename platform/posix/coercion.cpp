// The coercion of an Automation value to a string (VariantChangeType to VT_BSTR with no
// flags) in the platform layer's locale.
#include <new>
#include <string>

#include "automation/automation_error.h"
#include "automation/dispatch.h"
#include "automation/dispids.h"
#include "platform/platform.h"
#include "platform/posix/date_text.h"
#include "platform/posix/platform_settings.h"
#include "platform/shared/number_text.h"

namespace quillet::platform {

namespace {

using automation::AutomationError;
using automation::Variant;
using automation::VarType;

// Objects whose value is again an object are followed this far; a longer chain (an
// object that answers with itself) counts as not convertible.
constexpr int kMaxObjectDepth = 16;

// Widens each byte to one UTF-16 unit without decoding, which is right only for bytes below 0x80;
// the callers pass nothing but number and date texts.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Turns DateText's result code into an exception that carries the same code.
std::string DateAscii(const Variant& value) {
  std::string text;
  automation::HResult hr = posix::DateText(value.realValue(), posix::UserLocale(), text);
  if (hr != automation::kSOk) throw AutomationError(hr, "date out of range");
  return text;
}

// An object is asked for its value, which a recursive call then converts. depth counts the objects
// already followed: callers start at 0, so depths 0 to 15 may invoke and a 17th object in the
// chain is refused.
std::u16string Coerce(const Variant& value, int depth) {
  switch (value.type()) {
    case VarType::Empty:
      return std::u16string();
    case VarType::BStr:
      return std::u16string(value.text());
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::Bool:  // no VARIANT_ALPHABOOL: the integer, -1 / 0
      return Ascii(std::to_string(value.intValue()));
    case VarType::R8:
      return Ascii(RealText(value.realValue()));
    case VarType::Currency:
      return Ascii(CurrencyText(value.currencyValue()));
    case VarType::Date:
      return Ascii(DateAscii(value));
    case VarType::Dispatch: {
      const automation::DispatchPtr& object = value.object();
      if (!object) throw AutomationError(automation::kDispEBadVarType, "null object");
      if (depth >= kMaxObjectDepth)
        throw AutomationError(automation::kDispETypeMismatch, "object value nested too deep");
      Variant result;
      try {
        result = object->Invoke(automation::dispid::kValue, automation::InvokeKind::Get, {});
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        throw AutomationError(automation::kDispETypeMismatch, "object has no value");
      }
      try {
        return Coerce(result, depth + 1);
      } catch (const AutomationError&) {
        // Replaces the inner code: a date out of range keeps DateText's code when converted
        // directly, but reached through an object it becomes a type mismatch.
        throw AutomationError(automation::kDispETypeMismatch, "object value not convertible");
      }
    }
    case VarType::Null:
    case VarType::Error:
    case VarType::ArrayOfVariant:
      break;
  }
  throw AutomationError(automation::kDispETypeMismatch, "value cannot become a string");
}

}  // namespace

std::u16string CoerceToText(const Variant& value) { return Coerce(value, 0); }

// Tries to write a real straight into out. When RealTextUnlessTie declines, and for every other
// type, the full conversion replaces what out holds.
void CoerceToAnsiInto(const Variant& value, std::string& out) {
  if (value.type() == VarType::R8 && RealTextUnlessTie(value.realValue(), out)) return;
  out = CoerceToAnsi(value);
}

// Numbers and dates come out as ASCII, which both code pages keep byte for byte.
std::string CoerceToAnsi(const Variant& value) {
  // The cases mirror Coerce but spare numbers and dates the detour through UTF-16; a change to one
  // switch has to be made in the other, or the two results drift apart.
  switch (value.type()) {
    case VarType::Empty:
      return std::string();
    case VarType::BStr:
      return value.text().empty() ? std::string() : WideToAnsi(value.text());
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::Bool:
      return std::to_string(value.intValue());
    case VarType::R8:
      return RealText(value.realValue());
    case VarType::Currency:
      return CurrencyText(value.currencyValue());
    case VarType::Date:
      return DateAscii(value);
    // Objects are followed by Coerce; null, error and array values land here too and leave by its
    // exception.
    default: {
      const std::u16string text = Coerce(value, 0);
      return text.empty() ? std::string() : WideToAnsi(text);
    }
  }
}

}  // namespace quillet::platform
