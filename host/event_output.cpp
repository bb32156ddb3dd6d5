/*
 * Formats values and messages as single lines of text, either JSON objects or a readable form.
 * ValueLine and MessageLine convert the UTF-16 texts to UTF-8 and pass them through JsonString or
 * OneLine, so that a line break in a text cannot split an event. The returned lines carry no line
 * end; the caller adds it.
 */
#include "host/event_output.h"

#include "automation/utf8.h"

namespace quillet::host {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: bytes of multibyte UTF-8 characters would be
        // negative, compare below 0x20 and be escaped one by one instead of copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

// Line breaks inside a text would split one event over several lines of the readable
// output: they are written as \n and \r (--json gives every text exactly).
std::string OneLine(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ValueLine(const std::u16string& name, const std::u16string& value, int32_t channel,
                      int32_t position, bool json) {
  if (json) {
    return "{\"event\":\"value\",\"channel\":" + std::to_string(channel) +
           ",\"position\":" + std::to_string(position) +
           ",\"name\":" + JsonString(automation::ToUtf8(name)) +
           ",\"value\":" + JsonString(automation::ToUtf8(value)) + "}";
  }
  // The channel appears only in the JSON form.
  return "value name=" + OneLine(automation::ToUtf8(name)) +
         " position=" + std::to_string(position) + ": " + OneLine(automation::ToUtf8(value));
}

std::string MessageLine(int32_t level, int32_t code, const std::u16string& text, bool json) {
  if (json) {
    return "{\"event\":\"message\",\"level\":" + std::to_string(level) +
           ",\"code\":" + std::to_string(code) +
           ",\"text\":" + JsonString(automation::ToUtf8(text)) + "}";
  }
  // A text of two lines, a and b, at level 3 with code 0 gives: message level=3 code=0: a\nb
  return "message level=" + std::to_string(level) + " code=" + std::to_string(code) + ": " +
         OneLine(automation::ToUtf8(text));
}

}  // namespace quillet::host
