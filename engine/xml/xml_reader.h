// A small pull parser for the XML parts of a package. It reads from one buffer without
// copying, and knows no DTD: a DOCTYPE is refused, and the only entities are the five
// predefined ones and character references, so no entity can expand or reach outside
// the document. Malformed input raises XmlError.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::xml {

class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XmlAttribute {
  std::string_view name;      // qualified, as written
  std::string_view rawValue;  // between the quotes, entities not yet decoded
};

class XmlReader {
 public:
  enum class Token { Start, End, Text, Eof };

  explicit XmlReader(std::string_view xml, size_t maxDepth = 256);
  // A fragment: a run of sibling elements (and text between them) instead of one
  // document; depths count from the fragment's top.
  static XmlReader Fragment(std::string_view xml, size_t maxDepth = 256);

  Token Next();

  // Of the current Start or End tag.
  std::string_view name() const { return name_; }
  std::string_view localName() const;
  std::string_view prefix() const;  // "" or e.g. "x"
  // A Start token of <a/>; its End token comes next.
  bool selfClosing() const { return selfClosing_; }
  const std::vector<XmlAttribute>& attributes() const { return attributes_; }
  // The attribute of that qualified name; with anyPrefix, the first whose local name
  // matches whatever its prefix ("id" finds "r:id").
  const XmlAttribute* Find(std::string_view name, bool anyPrefix = false) const;
  // Decoded value of an attribute (valid until the next call on this reader).
  std::string_view Value(const XmlAttribute& attribute);
  // Decoded text of the current Text token (valid until the next call).
  std::string_view text() const { return text_; }

  // Byte offsets of the current token in the document: its first byte and one past it.
  size_t tokenBegin() const { return tokenBegin_; }
  size_t tokenEnd() const { return tokenEnd_; }
  // Number of open elements (1 right after the root's Start token), and how many the
  // reader allows.
  size_t depth() const { return stack_.size(); }
  size_t maxDepth() const { return maxDepth_; }
  // The text being read, which the offsets above point into.
  std::string_view document() const { return xml_; }

  // After a Start token: skips the element's content, ending on its End token.
  void Skip();
  // After the Start token of an element that is not self-closing: takes the bytes up to
  // endTag (where its end tag starts) as its content, read by the caller, and reads the
  // end tag, ending on its End token. The caller has checked that those bytes hold
  // well-formed content that leaves no element open (such as the reader would accept).
  void SkipContentTo(size_t endTag);
  // After a Start token: the text of the element's content (child elements' text
  // included), ending on its End token.
  std::string ReadText();
  // The same, into out (replacing what it held), so a caller can reuse one buffer.
  void ReadText(std::string& out);

 private:
  [[noreturn]] void Fail(const char* what) const;
  std::string_view Decode(std::string_view raw, std::string& scratch);
  void ParseStartTag();
  void ParseEndTag();

  std::string_view xml_;
  size_t pos_ = 0;
  size_t maxDepth_;
  std::vector<std::string_view> stack_;
  std::vector<XmlAttribute> attributes_;
  std::string_view name_;
  std::string_view text_;
  std::string textScratch_;
  std::string valueScratch_;
  bool selfClosing_ = false;
  bool pendingEnd_ = false;
  bool seenRoot_ = false;
  bool fragment_ = false;
  size_t tokenBegin_ = 0;
  size_t tokenEnd_ = 0;
};

// Decodes the entity and character references of raw text into out (replacing what it
// held); nullptr, or what is wrong with a reference (the text the reader fails with).
const char* DecodeEntities(std::string_view raw, std::string& out);

// Escapes text for element content or attribute values (& < > " and control characters
// XML 1.0 cannot hold are dropped).
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace quillet::engine::xml
