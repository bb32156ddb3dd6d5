// The Win32 and OLE declarations the Windows platform layer uses (mingw's own headers),
// and the small conversions between the project's UTF-16 strings and OLE's wide texts.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <string_view>

namespace quillet::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "OLE wide texts are UTF-16");

inline const wchar_t* AsWide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}
inline std::u16string FromBStr(BSTR text) {
  return text ? FromWide(text, SysStringLen(text)) : std::u16string();
}

// UTF-8 <-> UTF-16 for diagnostic texts (AutomationError descriptions are UTF-8).
std::string Utf8FromWide(std::u16string_view text);
std::u16string WideFromUtf8(std::string_view text);

}  // namespace quillet::platform::win32
