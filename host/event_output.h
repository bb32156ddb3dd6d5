// Console lines for the notifications a component sends: readable text by default, or
// one JSON object per event. Every line is flushed as it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quillet::host {

std::string JsonString(const std::string& utf8);
// The text with its line breaks written as \n and \r.
std::string OneLine(const std::string& utf8);

std::string ValueLine(const std::u16string& name, const std::u16string& value, int32_t channel,
                      int32_t position, bool json);
std::string MessageLine(int32_t level, int32_t code, const std::u16string& text, bool json);

}  // namespace quillet::host
