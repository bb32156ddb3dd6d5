#include "table/text_conversion.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "automation/ascii_case.h"
#include "platform/platform.h"

namespace quillet::table {

WideText NarrowToWide(const std::string& text) {
  if (text.empty()) return WideText();
  return platform::AnsiToWide(text);
}

void NarrowToWideInto(std::string_view text, WideText& out) {
  platform::AnsiToWideInto(text, out);
}

std::string WideToNarrow(const char16_t* text) {
  if (!text) return std::string();
  return WideToNarrow(WideText(text));
}

std::string WideToNarrow(const WideText& text) {
  bool lost = false;
  return WideToNarrow(text, lost);
}

std::string WideToNarrow(const WideText& text, bool& lost) {
  lost = false;
  // Only the part before a terminating zero counts.
  const size_t end = text.find(u'\0');
  const std::u16string_view view(text.data(), end == WideText::npos ? text.size() : end);
  if (view.empty()) return std::string();
  return platform::WideToAnsi(view, lost);
}

std::string VariantToText(const automation::Variant& value) {
  return platform::CoerceToAnsi(value);
}

void VariantToTextInto(const automation::Variant& value, std::string& out) {
  platform::CoerceToAnsiInto(value, out);
}

std::string BStrToText(std::u16string_view text) {
  if (text.empty()) return std::string();
  // ASCII is the same in every ANSI code page: its characters narrow as they are.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    std::string narrow(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) narrow[i] = static_cast<char>(text[i]);
    return narrow;
  }
  return platform::WideToAnsi(text);
}

automation::Variant TextToVariant(std::string_view text) {
  // ASCII is the same in every ANSI code page: its bytes widen as they are.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return automation::Variant::AsciiText(text);
  return automation::Variant::Text(platform::AnsiToWide(text));
}

automation::Variant TextVariants::operator()(std::string_view text) {
  if (text.empty()) return automation::Variant::Text(WideText());
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return automation::Variant::Text(store_.AddAscii(text));
  platform::AnsiToWideInto(text, wide_);
  return automation::Variant::Text(store_.Add(wide_));
}

bool TextToBool(const std::string& text, bool& destination) {
  if (text.empty()) return false;
  destination = automation::EqualsIgnoreAsciiCase(text, "true") || text == "1";
  return true;
}

int TextToInt(const std::string& text, int defaultValue) {
  if (text.empty()) return defaultValue;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) return defaultValue;
  }
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // Digits up to the first non-digit; a value beyond the 32-bit range saturates.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::string IntToText(int n) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, result.ptr);
}

std::string RealToText(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  // Fixed notation of any double fits in 310 characters plus the decimals; the result is
  // kept whole however long it is. to_chars never looks at the locale.
  std::vector<char> buffer(static_cast<size_t>(decimals) + 330);
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer.data(), result.ptr);
}

}  // namespace quillet::table
