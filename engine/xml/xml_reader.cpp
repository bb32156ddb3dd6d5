/*
 * Turns a byte buffer into start, end and text tokens, one per call of Next, which looks at the
 * byte after each '<' to choose between a tag parser, a skipped construct and CDATA. Names, raw
 * values and most text are views into that buffer, so it must outlive the reader; only strings
 * holding an '&' are copied, into scratch buffers. The tag parsers keep a stack of open element
 * names, which checks nesting and lets Skip and ReadText find the end of an element by depth
 * alone. Errors are thrown with the current position, which is why it is often moved just before a
 * failure.
 */
#include "engine/xml/xml_reader.h"

#include <cstring>

#include "automation/utf8.h"
#include "engine/bytes/find_bytes.h"

namespace quillet::engine::xml {

namespace {

// Byte classes, looked up instead of compared one by one (names are scanned byte by byte).
enum : unsigned char { kSpace = 1, kNameEnd = 2 };
// Built at compile time, one entry per byte value. Whitespace carries both bits because it ends a
// name as well; bytes left at 0, including those of multi-byte UTF-8 characters, belong to names.
struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\r', '\n'}) of[c] = kSpace | kNameEnd;
    for (unsigned char c : {'/', '>', '=', '<', '"', '\''}) of[c] = kNameEnd;
  }
};
constexpr ByteClasses kClasses;

// The cast matters: where char is signed, a byte of 0x80 or more would otherwise index before the
// table.
bool IsSpace(char c) { return kClasses.of[static_cast<unsigned char>(c)] & kSpace; }
bool IsNameEnd(char c) { return kClasses.of[static_cast<unsigned char>(c)] & kNameEnd; }

// Whether two names are the same, compared here rather than by a call (they are short).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Where a name's prefix ends: names are a few bytes, looked at here rather than by a call.
size_t ColonIn(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':') return i;
  return std::string_view::npos;
}

}  // namespace

XmlReader::XmlReader(std::string_view xml, size_t maxDepth) : xml_(xml), maxDepth_(maxDepth) {
  // Skipping the UTF-8 byte order mark moves only the position, so token offsets still count from
  // the start of the buffer.
  if (xml_.size() >= 3 && xml_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  if (xml_.size() >= 2 && ((xml_[0] == '\xFF' && xml_[1] == '\xFE') || (xml_[0] == '\xFE' && xml_[1] == '\xFF')))
    Fail("UTF-16 documents are not supported");
}

XmlReader XmlReader::Fragment(std::string_view xml, size_t maxDepth) {
  XmlReader reader(xml, maxDepth);
  reader.fragment_ = true;
  return reader;
}

void XmlReader::Fail(const char* what) const {
  throw XmlError(std::string("malformed XML at byte ") + std::to_string(pos_) + ": " + what);
}

std::string_view XmlReader::localName() const {
  size_t colon = ColonIn(name_);
  return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

std::string_view XmlReader::prefix() const {
  size_t colon = ColonIn(name_);
  return colon == std::string_view::npos ? std::string_view() : name_.substr(0, colon);
}

const XmlAttribute* XmlReader::Find(std::string_view name, bool anyPrefix) const {
  for (const auto& a : attributes_) {
    // Attributes are tried in document order, so with anyPrefix a search for "id" in r:id="1"
    // id="2" returns r:id, not the later exact match.
    if (a.name == name) return &a;
    if (anyPrefix) {
      size_t colon = ColonIn(a.name);
      if (colon != std::string_view::npos && a.name.substr(colon + 1) == name) return &a;
    }
  }
  return nullptr;
}

std::string_view XmlReader::Value(const XmlAttribute& attribute) {
  // Values have their own scratch string, so decoding one does not overwrite text held in
  // textScratch_. A second decoded value does replace the first.
  return Decode(attribute.rawValue, valueScratch_);
}

std::string_view XmlReader::Decode(std::string_view raw, std::string& scratch) {
  if (bytes::FindByte(raw, 0, '&') == std::string_view::npos) return raw;
  if (const char* fault = DecodeEntities(raw, scratch)) Fail(fault);
  return scratch;
}

// Copies the plain run before each '&', then the character it stands for: "a&lt;b" appends "a",
// "<" and "b". On a fault, out keeps what was decoded up to there.
const char* DecodeEntities(std::string_view raw, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = bytes::FindByte(raw, i, '&');
    if (amp == std::string_view::npos) {
      out.append(raw.data() + i, raw.size() - i);
      break;
    }
    out.append(raw.data() + i, amp - i);
    i = amp;
    size_t semi = bytes::FindByte(raw, i, ';');
    // At most 11 characters may stand between '&' and ';', which leaves room for "#x10FFFF" and a
    // few leading zeros.
    if (semi == std::string_view::npos || semi - i > 12) return "unterminated entity reference";
    std::string_view ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt")
      out.push_back('<');
    else if (ref == "gt")
      out.push_back('>');
    else if (ref == "amp")
      out.push_back('&');
    else if (ref == "quot")
      out.push_back('"');
    else if (ref == "apos")
      out.push_back('\'');
    else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lower-case x marks hexadecimal; in "#X41" the X is taken as a decimal digit and
      // refused.
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return "empty character reference";
      unsigned long cp = 0;
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return "bad character reference";
        cp = cp * (hex ? 16 : 10) + v;
        // Checked after each digit, so cp cannot overflow however many digits follow. For "#x41",
        // cp goes 4, then 4 * 16 + 1 = 65, which is 'A'.
        if (cp > 0x10FFFF) return "character reference out of range";
      }
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
        return "character reference to an invalid character";
      automation::AppendCodePoint(out, static_cast<char32_t>(cp));
    } else {
      return "reference to an undefined entity";
    }
    i = semi + 1;
  }
  return nullptr;
}

XmlReader::Token XmlReader::Next() {
  // Second half of a self-closing tag: nothing is read, so the End token keeps the name and byte
  // offsets of its Start token. The element stays on the stack until now, so depth changes as it
  // would for a separate end tag.
  if (pendingEnd_) {
    pendingEnd_ = false;
    selfClosing_ = false;
    stack_.pop_back();
    return Token::End;
  }
  selfClosing_ = false;
  while (pos_ < xml_.size()) {
    // Set again on each pass, so a skipped comment or processing instruction is not counted in the
    // token after it.
    tokenBegin_ = pos_;
    if (xml_[pos_] != '<') {
      // The text runs to the next markup; only a text with an '&' in it is decoded.
      size_t lt = bytes::FindEitherByte(xml_, pos_, '<', '&');
      const bool references = lt != std::string_view::npos && xml_[lt] == '&';
      // An '&' came first, so the end of the text is still to be found. In "a&amp;b<" the first
      // search stops at 1 and this one at 7.
      if (references) lt = bytes::FindByte(xml_, lt, '<');
      if (lt == std::string_view::npos) lt = xml_.size();
      std::string_view raw = xml_.substr(pos_, lt - pos_);
      pos_ = lt;
      tokenEnd_ = pos_;
      if (stack_.empty()) continue;  // whitespace around the root element
      text_ = references ? Decode(raw, textScratch_) : raw;
      return Token::Text;
    }
    // A '<' as the last byte gives '\0' here and ends in ParseStartTag, which refuses the empty
    // name.
    char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
    if (second == '/') {
      ParseEndTag();
      return Token::End;
    }
    if (second == '?') {
      size_t end = xml_.find("?>", pos_ + 2);
      if (end == std::string_view::npos) Fail("unterminated processing instruction");
      pos_ = end + 2;
      continue;
    }
    if (second == '!') {
      std::string_view rest = xml_.substr(pos_);
      if (rest.compare(0, 4, "<!--") == 0) {
        // Starting past the four opening bytes keeps "<!-->" from counting as a whole comment.
        size_t end = xml_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) Fail("unterminated comment");
        pos_ = end + 3;
        continue;
      }
      if (rest.compare(0, 9, "<![CDATA[") == 0) {
        size_t end = xml_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) Fail("unterminated CDATA section");
        // CDATA content is handed out as it stands, since an '&' in it is an ordinary character.
        text_ = xml_.substr(pos_ + 9, end - pos_ - 9);
        pos_ = end + 3;
        tokenEnd_ = pos_;
        if (stack_.empty()) Fail("text outside the root element");
        return Token::Text;
      }
      Fail("document type declarations are not allowed");
    }
    ParseStartTag();
    return Token::Start;
  }
  if (!stack_.empty()) Fail("unexpected end of document");
  // A fragment may hold no element at all, while a document needs its root.
  if (!seenRoot_ && !fragment_) Fail("no root element");
  return Token::Eof;
}

void XmlReader::ParseStartTag() {
  // An empty stack with seenRoot_ set means the root has already closed; only a fragment may go on
  // with a sibling.
  if (stack_.empty() && seenRoot_ && !fragment_) Fail("a second root element");
  size_t p = pos_ + 1;
  size_t nameBegin = p;
  while (p < xml_.size() && !IsNameEnd(xml_[p])) ++p;
  if (p == nameBegin) Fail("element without a name");
  name_ = xml_.substr(nameBegin, p - nameBegin);
  attributes_.clear();
  for (;;) {
    while (p < xml_.size() && IsSpace(xml_[p])) ++p;
    if (p >= xml_.size()) { pos_ = p; Fail("unterminated start tag"); }
    char c = xml_[p];
    if (c == '>') { ++p; break; }
    if (c == '/') {
      if (p + 1 >= xml_.size() || xml_[p + 1] != '>') { pos_ = p; Fail("stray '/' in a start tag"); }
      p += 2;
      selfClosing_ = true;
      break;
    }
    size_t attrBegin = p;
    while (p < xml_.size() && !IsNameEnd(xml_[p])) ++p;
    if (p == attrBegin) { pos_ = p; Fail("bad attribute"); }
    std::string_view attrName = xml_.substr(attrBegin, p - attrBegin);
    while (p < xml_.size() && IsSpace(xml_[p])) ++p;
    if (p >= xml_.size() || xml_[p] != '=') { pos_ = p; Fail("attribute without a value"); }
    ++p;
    while (p < xml_.size() && IsSpace(xml_[p])) ++p;
    if (p >= xml_.size() || (xml_[p] != '"' && xml_[p] != '\'')) { pos_ = p; Fail("unquoted attribute value"); }
    // Values are mostly a few bytes: looked through here rather than by a call.
    char quote = xml_[p++];
    size_t end = p;
    while (end < xml_.size() && xml_[end] != quote && xml_[end] != '<') ++end;
    // Running off the end becomes npos, so that the '<' test below never reads past the buffer.
    if (end == xml_.size()) end = std::string_view::npos;
    if (end != std::string_view::npos && xml_[end] == '<') {
      pos_ = p;
      // Both outcomes fail; looking for a later closing quote only decides which message fits.
      if (bytes::FindByte(xml_, end, quote) == std::string_view::npos) Fail("unterminated attribute value");
      Fail("'<' in an attribute value");
    }
    if (end == std::string_view::npos) { pos_ = p; Fail("unterminated attribute value"); }
    std::string_view value = xml_.substr(p, end - p);
    attributes_.push_back(XmlAttribute{attrName, value});
    p = end + 1;
  }
  pos_ = p;
  tokenEnd_ = p;
  // Tested before the push, so exactly maxDepth_ elements may be open at once. A self-closing
  // element counts too.
  if (stack_.size() >= maxDepth_) Fail("elements nested too deeply");
  stack_.push_back(name_);
  seenRoot_ = true;
  if (selfClosing_) pendingEnd_ = true;
}

// Expects pos_ at the "</" and steps over those two bytes unchecked. Names are compared with their
// prefixes, so </b> does not close <x:b>.
void XmlReader::ParseEndTag() {
  size_t p = pos_ + 2;
  size_t nameBegin = p;
  while (p < xml_.size() && !IsNameEnd(xml_[p])) ++p;
  name_ = xml_.substr(nameBegin, p - nameBegin);
  while (p < xml_.size() && IsSpace(xml_[p])) ++p;
  if (p >= xml_.size() || xml_[p] != '>') Fail("unterminated end tag");
  if (stack_.empty() || !SameName(stack_.back(), name_)) Fail("end tag does not match its start tag");
  stack_.pop_back();
  attributes_.clear();
  pos_ = p + 1;
  tokenEnd_ = pos_;
}

void XmlReader::SkipContentTo(size_t endTag) {
  // A self-closing element has no end tag in the text to jump to, and moving backwards would read
  // content again. Passing the test, the jump makes the End token's offsets cover just the end
  // tag.
  if (pendingEnd_ || endTag < pos_) Fail("content skipped from outside an element");
  pos_ = tokenBegin_ = endTag;
  ParseEndTag();
}

void XmlReader::Skip() {
  // Counting depth rather than comparing names copes with nested elements of the same name: in
  // <a><a></a></a> depth goes 1, 2, 1, 0 and stops at 0. A self-closing element ends on the first
  // Next.
  size_t target = depth() - 1;
  while (depth() > target) {
    if (Next() == Token::Eof) Fail("unexpected end of document");
  }
}

std::string XmlReader::ReadText() {
  std::string out;
  ReadText(out);
  return out;
}

void XmlReader::ReadText(std::string& out) {
  out.clear();
  size_t target = depth() - 1;
  while (depth() > target) {
    Token t = Next();
    // Appended at once, because the next token may overwrite the scratch buffer behind text_.
    // Pieces split by comments, CDATA or child elements are joined with nothing between them.
    if (t == Token::Text) out.append(text_);
    else if (t == Token::Eof) Fail("unexpected end of document");
  }
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': case '\n': out.push_back(c); break;
      // Written as a reference because XML parsers turn a literal carriage return into a line
      // feed.
      case '\r': out += "&#13;"; break;
      default:
        // Without the cast, signed char would make UTF-8 bytes from 0x80 up negative and drop them
        // along with the control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    }
  }
}

}  // namespace quillet::engine::xml
