// Conversions between narrow texts (ANSI code page), wide texts (UTF-16), Automation
// values and numbers.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace quillet::table {

using WideText = std::u16string;

WideText NarrowToWide(const std::string& text);
// The same into out, reusing its storage.
void NarrowToWideInto(std::string_view text, WideText& out);
// Up to the terminating zero; a null pointer gives an empty text.
std::string WideToNarrow(const char16_t* text);
std::string WideToNarrow(const WideText& text);
// The same, and lost := whether the narrow text fails to spell the wide one.
std::string WideToNarrow(const WideText& text, bool& lost);
// Throws AutomationError (std::bad_alloc for out of memory) when the value cannot be
// coerced to a string.
std::string VariantToText(const automation::Variant& value);
// The same into out, reusing its storage (for the many cells of a read).
void VariantToTextInto(const automation::Variant& value, std::string& out);
// A displayed text (already a string) turned into narrow text.
std::string BStrToText(std::u16string_view text);
automation::Variant TextToVariant(std::string_view text);
// Makes the text Variants of many cells (an array): their texts lie end to end in the
// blocks of one store instead of an allocation each, and the wide form of each is made
// in one buffer reused from text to text.
class TextVariants {
 public:
  automation::Variant operator()(std::string_view text);

 private:
  automation::TextStore store_;
  WideText wide_;
};
// False (destination unchanged) for an empty text; otherwise destination := the text is
// "true" (any case) or "1", and true.
bool TextToBool(const std::string& text, bool& destination);
int TextToInt(const std::string& text, int defaultValue);
std::string IntToText(int n);
std::string RealToText(double x, int decimals);

}  // namespace quillet::table
