#include "engine/xlsx/xlsx_plain_content.h"

#include "engine/bytes/find_bytes.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::formats {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Walks a part's XML from a position, taking only the exact bytes asked for.
class Cursor {
 public:
  Cursor(std::string_view xml, size_t at) : xml_(xml), at_(at) {}
  size_t at() const { return at_; }

  void SkipSpace() {
    while (at_ < xml_.size() && IsSpace(xml_[at_])) ++at_;
  }
  bool Take(std::string_view bytes) {
    // Byte by byte: the tags are a few bytes long (and an empty prefix may have no data).
    if (xml_.size() - at_ < bytes.size()) return false;
    const char* at = xml_.data() + at_;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (at[i] != bytes[i]) return false;
    at_ += bytes.size();
    return true;
  }
  // A tag written exactly as opening + prefix + rest, e.g. "<", "x:", "v>".
  bool Tag(std::string_view opening, std::string_view prefix, std::string_view rest) {
    const size_t start = at_;
    if (Take(opening) && Take(prefix) && Take(rest)) return true;
    at_ = start;
    return false;
  }
  // The text up to the next markup, its references decoded into out; false when no
  // markup follows or a reference is bad (the general reading reports it).
  bool Text(std::string& out) {
    size_t end = bytes::FindEitherByte(xml_, at_, '<', '&');
    const bool references = end != std::string_view::npos && xml_[end] == '&';
    if (references) end = bytes::FindByte(xml_, end, '<');
    if (end == std::string_view::npos) return false;
    const std::string_view raw = xml_.substr(at_, end - at_);
    if (!references)
      out.assign(raw);
    else if (xml::DecodeEntities(raw, out))
      return false;
    at_ = end;
    return true;
  }
  // The start of an end tag, with only white space before it.
  bool EndTagFollows(size_t& endTag) {
    SkipSpace();
    endTag = at_;
    return Take("</");
  }

 private:
  std::string_view xml_;
  size_t at_;
};

}  // namespace

bool ReadPlainText(const PlainContentAt& at, std::string& text, size_t& endTag) {
  if (at.room < 1) return false;
  Cursor cursor(at.xml, at.from);
  cursor.SkipSpace();
  if (!cursor.Tag("<", at.prefix, "t>") && !cursor.Tag("<", at.prefix, "t xml:space=\"preserve\">"))
    return false;
  if (!cursor.Text(text) || !cursor.Tag("</", at.prefix, "t>") || !cursor.EndTagFollows(endTag))
    return false;
  DecodeExcelEscapes(text);
  return true;
}

bool ReadPlainCell(const PlainContentAt& at, std::string& value, bool& inlineText, size_t& endTag) {
  if (at.room < 1) return false;
  Cursor cursor(at.xml, at.from);
  cursor.SkipSpace();
  if (cursor.Tag("<", at.prefix, "v>")) {
    if (!cursor.Text(value) || !cursor.Tag("</", at.prefix, "v>")) return false;
    inlineText = false;
  } else if (cursor.Tag("<", at.prefix, "is>")) {
    size_t itemEnd = 0;
    if (!ReadPlainText(PlainContentAt{at.xml, cursor.at(), at.prefix, at.room - 1}, value, itemEnd))
      return false;
    cursor = Cursor(at.xml, itemEnd);
    if (!cursor.Tag("</", at.prefix, "is>")) return false;
    inlineText = true;
  } else {
    return false;
  }
  return cursor.EndTagFollows(endTag);
}

}  // namespace quillet::engine::formats
