// The standard coercion of an Automation value to a string, by oleaut32.
#include <new>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/win32/variant_conversion.h"

namespace quillet::platform {

std::u16string CoerceToText(const automation::Variant& value) {
  win32::ScopedVariant source;
  win32::ToVariant(value, *source.get());
  win32::ScopedVariant text;
  HRESULT hr = VariantChangeType(text.get(), source.get(), 0, VT_BSTR);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) throw automation::AutomationError(hr);
  if (V_VT(&*text) != VT_BSTR) throw automation::AutomationError(automation::kDispETypeMismatch);
  return win32::FromBStr(V_BSTR(&*text));
}

// A string or an empty value coerces to itself; only other values need oleaut32.
std::string CoerceToAnsi(const automation::Variant& value) {
  if (value.type() == automation::VarType::Empty) return std::string();
  if (value.type() == automation::VarType::BStr)
    return value.text().empty() ? std::string() : WideToAnsi(value.text());
  const std::u16string text = CoerceToText(value);
  return text.empty() ? std::string() : WideToAnsi(text);
}

}  // namespace quillet::platform
