// Wide texts at the host boundary: QuilletChar is wchar_t on Windows and char16_t
// elsewhere, both 16-bit UTF-16 code units, so the two views share one representation.
#pragma once

#include "quillet/plugin.h"
#include "table/text_conversion.h"

namespace quillet::component {

static_assert(sizeof(QuilletChar) == sizeof(char16_t), "UTF-16 code units");

inline const QuilletChar* ToHost(const table::WideText& text) {
  return reinterpret_cast<const QuilletChar*>(text.c_str());
}

// A null pointer is an empty text.
inline table::WideText FromHost(const QuilletChar* text) {
  if (!text) return table::WideText();
  return table::WideText(reinterpret_cast<const char16_t*>(text));
}

}  // namespace quillet::component
