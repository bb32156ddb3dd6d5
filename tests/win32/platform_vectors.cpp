// The shared test vectors (also run by the Linux build against its own emulation)
// against the real kernel32 and oleaut32: the tables are checked against the system, and
// the platform layer's functions against the tables.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"
#include "platform_check.h"
#include "vectors/code_page_vectors.h"
#include "vectors/coercion_vectors.h"

using namespace quillet;
using automation::Variant;
using vectors::CodePageVector;
using vectors::CoercionVector;
using vectors::Direction;

namespace {

const char* CurrentLocale() {
  switch (GetUserDefaultLCID()) {
    case 0x0804:
      return "zh-CN";
    case 0x0409:
      return "en-US";
    default:
      return "";
  }
}

std::string Hex(std::u16string_view units) {
  std::string out;
  char buffer[8];
  for (char16_t u : units) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
    out += buffer;
  }
  return out;
}
std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[8];
  for (char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(b));
    out += buffer;
  }
  return out;
}

std::string Describe(const CoercionVector& v) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "vt %u integer %lld real %.17g text %s", v.vt,
                static_cast<long long>(v.integer), v.real, Hex(v.text).c_str());
  return buffer;
}

// The vector's value as a VARIANT.
void FillVariant(const CoercionVector& v, VARIANT& out) {
  V_VT(&out) = v.vt;
  switch (v.vt) {
    case vectors::kVtI2:
      V_I2(&out) = static_cast<SHORT>(v.integer);
      break;
    case vectors::kVtI4:
      V_I4(&out) = static_cast<LONG>(v.integer);
      break;
    case vectors::kVtInt:
      V_INT(&out) = static_cast<INT>(v.integer);
      break;
    case vectors::kVtBool:
      V_BOOL(&out) = static_cast<VARIANT_BOOL>(v.integer);
      break;
    case vectors::kVtError:
      V_ERROR(&out) = static_cast<SCODE>(v.integer);
      break;
    case vectors::kVtCy:
      V_CY(&out).int64 = v.integer;
      break;
    case vectors::kVtR8:
      V_R8(&out) = v.real;
      break;
    case vectors::kVtDate:
      V_DATE(&out) = v.real;
      break;
    case vectors::kVtBStr:
      V_BSTR(&out) = SysAllocStringLen(reinterpret_cast<const wchar_t*>(v.text.data()),
                                       static_cast<UINT>(v.text.size()));
      break;
    case vectors::kVtDispatch:
      V_DISPATCH(&out) = nullptr;
      break;
    case vectors::kVtArrayOfVariant: {
      SAFEARRAYBOUND bounds[2] = {{1, 1}, {1, 1}};
      V_ARRAY(&out) = SafeArrayCreate(VT_VARIANT, 2, bounds);
      break;
    }
    default:
      break;
  }
}

// The vector's value as the system's Variant; false when a Variant cannot carry it (a
// VARIANT_BOOL other than -1 and 0).
bool MakeVariant(const CoercionVector& v, Variant& out) {
  switch (v.vt) {
    case vectors::kVtEmpty:
      out = Variant();
      return true;
    case vectors::kVtNull:
      out = Variant::Null();
      return true;
    case vectors::kVtI2:
      out = Variant::I2(static_cast<int16_t>(v.integer));
      return true;
    case vectors::kVtI4:
      out = Variant::I4(static_cast<int32_t>(v.integer));
      return true;
    case vectors::kVtInt:
      out = Variant::Int(static_cast<int32_t>(v.integer));
      return true;
    case vectors::kVtBool:
      if (v.integer != -1 && v.integer != 0) return false;
      out = Variant::Bool(v.integer != 0);
      return true;
    case vectors::kVtError:
      out = Variant::Error(static_cast<int32_t>(v.integer));
      return true;
    case vectors::kVtCy:
      out = Variant::Currency(v.integer);
      return true;
    case vectors::kVtR8:
      out = Variant::R8(v.real);
      return true;
    case vectors::kVtDate:
      out = Variant::Date(v.real);
      return true;
    case vectors::kVtBStr:
      out = Variant::Text(std::u16string(v.text));
      return true;
    case vectors::kVtDispatch:
      out = Variant::Object(nullptr);
      return true;
    case vectors::kVtArrayOfVariant:
      out = Variant::Array(std::make_shared<automation::VariantArray>(1, 1));
      return true;
    default:
      return false;
  }
}

bool AppliesHere(const CoercionVector& v) {
  return v.locale == nullptr || std::string(v.locale) == CurrentLocale();
}

}  // namespace

WTEST(LocaleIsTheOneAskedFor) {
  // scripts/test_win32.sh names the locale it started Wine with.
  const char* expected = std::getenv("QUILLET_EXPECT_ACP");
  WCHECK_MSG(expected != nullptr, "QUILLET_EXPECT_ACP is not set");
  if (expected) WCHECK_MSG(GetACP() == static_cast<UINT>(std::atoi(expected)), std::to_string(GetACP()));
  WCHECK_MSG(*CurrentLocale() != 0, std::to_string(GetUserDefaultLCID()));
}

WTEST(CoercionVectorsMatchOleaut32) {
  for (const CoercionVector& v : vectors::kCoercionVectors) {
    if (!AppliesHere(v)) continue;
    VARIANT source, text;
    VariantInit(&source);
    VariantInit(&text);
    FillVariant(v, source);
    HRESULT hr = VariantChangeType(&text, &source, 0, VT_BSTR);
    WCHECK_MSG(hr == v.hresult, Describe(v) + " hr " + std::to_string(hr));
    if (SUCCEEDED(hr) && hr == v.hresult) {
      std::u16string got = platform::win32::FromBStr(V_BSTR(&text));
      WCHECK_MSG(got == v.result, Describe(v) + " gives " + Hex(got) + " table " + Hex(v.result));
    }
    VariantClear(&text);
    VariantClear(&source);
  }
}

WTEST(CoerceToTextGivesTheVectors) {
  for (const CoercionVector& v : vectors::kCoercionVectors) {
    Variant value;
    if (!AppliesHere(v) || !MakeVariant(v, value)) continue;
    int32_t hr = 0;
    std::u16string got;
    try {
      got = platform::CoerceToText(value);
    } catch (const automation::AutomationError& e) {
      hr = e.hresult();
    }
    WCHECK_MSG(hr == v.hresult, Describe(v) + " hr " + std::to_string(hr));
    if (hr == 0 && v.hresult == 0) WCHECK_MSG(got == v.result, Describe(v) + " gives " + Hex(got));
    // The one-step narrow coercion: the same bytes, or the same failure.
    int32_t narrowHr = 0;
    std::string narrow;
    try {
      narrow = platform::CoerceToAnsi(value);
    } catch (const automation::AutomationError& e) {
      narrowHr = e.hresult();
    }
    WCHECK_MSG(narrowHr == v.hresult, Describe(v) + " narrow hr " + std::to_string(narrowHr));
    if (narrowHr == 0 && v.hresult == 0) {
      WCHECK_MSG(narrow == platform::WideToAnsi(v.result), Describe(v) + " narrow differs");
      // Again, now that the text of the value may have been kept.
      WCHECK_MSG(platform::CoerceToAnsi(value) == narrow, Describe(v) + " differs when repeated");
    }
  }
}

WTEST(CodePageVectorsMatchKernel32) {
  for (const CodePageVector& v : vectors::kCodePageVectors) {
    const std::string what = "cp " + std::to_string(v.codePage) + " bytes " + Hex(v.bytes) +
                             "units " + Hex(v.units);
    if (v.direction != Direction::Encode) {
      std::u16string units(v.bytes.size() + 1, u'\0');
      int n = v.bytes.empty() ? 0
                              : MultiByteToWideChar(v.codePage, 0, v.bytes.data(),
                                                    static_cast<int>(v.bytes.size()),
                                                    reinterpret_cast<wchar_t*>(&units[0]),
                                                    static_cast<int>(units.size()));
      units.resize(n > 0 ? n : 0);
      WCHECK_MSG(units == v.units, what + " decodes to " + Hex(units));
      if (v.codePage == GetACP())
        WCHECK_MSG(platform::AnsiToWide(v.bytes) == v.units, what + " (AnsiToWide)");
    }
    if (v.direction != Direction::Decode) {
      std::string bytes(v.units.size() * 2 + 1, '\0');
      int n = v.units.empty()
                  ? 0
                  : WideCharToMultiByte(v.codePage, 0,
                                        reinterpret_cast<const wchar_t*>(v.units.data()),
                                        static_cast<int>(v.units.size()), &bytes[0],
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
      bytes.resize(n > 0 ? n : 0);
      WCHECK_MSG(bytes == v.bytes, what + " encodes to " + Hex(bytes));
      if (v.codePage == GetACP())
        WCHECK_MSG(platform::WideToAnsi(v.units) == v.bytes, what + " (WideToAnsi)");
    }
  }
}
