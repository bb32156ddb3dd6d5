// Rendering with a format code, below the public DisplayText functions.
#pragma once

#include <string>

namespace quillet::engine::numfmt {

std::u16string RenderValue(double value, const std::u16string& formatCode);
// A text under a format: its text section (the fourth, or a lone "@" section), else
// the text itself.
std::u16string RenderText(const std::u16string& text, const std::u16string& formatCode);
bool SectionIsDate(const std::u16string& formatCode);
bool SectionIsCurrency(const std::u16string& formatCode);

}  // namespace quillet::engine::numfmt
