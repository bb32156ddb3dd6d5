// The XML pull parser: tokens and offsets of well-formed documents, and refusal of
// malformed and hostile ones (DTDs, entity expansion, deep nesting).
#include <gtest/gtest.h>

#include <string>

#include "automation/utf8.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::xml {
namespace {

// A compact trace of a document's tokens: <name a=value> </name> "text".
std::string Trace(const std::string& doc) {
  // Malformed input leaves the loop below as an XmlError, so the partial trace is lost; the
  // refusal test relies on that throw.
  XmlReader reader(doc);
  std::string out;
  for (auto t = reader.Next(); t != XmlReader::Token::Eof; t = reader.Next()) {
    if (t == XmlReader::Token::Start) {
      out += "<" + std::string(reader.name());
      for (const auto& a : reader.attributes()) out += " " + std::string(a.name) + "=" + std::string(reader.Value(a));
      out += ">";
    } else if (t == XmlReader::Token::End) {
      // A self-closing element also arrives here, which is why <a/> traces as <a></a>.
      out += "</" + std::string(reader.name()) + ">";
    } else {
      // The quotes keep text tokens apart: text split in two would show as two quoted runs and
      // fail the comparison.
      out += "\"" + std::string(reader.text()) + "\"";
    }
  }
  return out;
}

// Prolog, byte order mark, comments and whitespace outside the root yield no token. Entities are
// decoded in text and attribute values but stay literal in CDATA, and xmlns:x is reported like
// other attributes.
TEST(XmlReader, Tokens) {
  struct Case { const char* doc; const char* trace; };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<a/>", "<a></a>"},
      {"\xEF\xBB\xBF<a x='1' y = \"2\"><b>t</b></a>", "<a x=1 y=2><b>\"t\"</b></a>"},
      {"<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x4E2D;</a>", "<a>\"<>&\"'A\xE4\xB8\xAD\"</a>"},
      {"<a v=\"&amp;&#x20;x\"/>", "<a v=& x></a>"},
      {"<a><!-- c --><![CDATA[<raw>&amp;]]></a>", "<a>\"<raw>&amp;\"</a>"},
      {"<x:a xmlns:x=\"u\"><x:b/></x:a>", "<x:a xmlns:x=u><x:b></x:b></x:a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trace(c.doc), c.trace) << c.doc;
}

TEST(XmlReader, OffsetsAndHelpers) {
  std::string doc = "<r><x:s a=\"1\" r:id=\"rId7\"><t>one</t><u><t>two</t></u></x:s><k/></r>";
  XmlReader reader(doc);
  ASSERT_EQ(reader.Next(), XmlReader::Token::Start);
  ASSERT_EQ(reader.Next(), XmlReader::Token::Start);
  EXPECT_EQ(reader.localName(), "s");
  EXPECT_EQ(reader.prefix(), "x");
  EXPECT_EQ(reader.depth(), 2u);
  // With true, Find matches r:id by its local name; without it, the same lookup returns null
  // because the attribute is prefixed.
  ASSERT_NE(reader.Find("id", true), nullptr);
  EXPECT_EQ(reader.Value(*reader.Find("id", true)), "rId7");
  EXPECT_EQ(reader.Find("id"), nullptr);
  // Save the start first, since ReadText moves the current token on to the end tag. Here begin is
  // 3, just past <r>.
  size_t begin = reader.tokenBegin();
  // Text is joined across nested elements, so "two" is found although it sits one level deeper,
  // inside <u>.
  EXPECT_EQ(reader.ReadText(), "onetwo");
  EXPECT_EQ(doc.substr(begin, reader.tokenEnd() - begin),
            "<x:s a=\"1\" r:id=\"rId7\"><t>one</t><u><t>two</t></u></x:s>");
  ASSERT_EQ(reader.Next(), XmlReader::Token::Start);
  EXPECT_TRUE(reader.selfClosing());
  // Skip on a self-closing element consumes its implied end, so the next End belongs to <r>.
  reader.Skip();
  EXPECT_EQ(reader.Next(), XmlReader::Token::End);
  EXPECT_EQ(reader.Next(), XmlReader::Token::Eof);
}

TEST(XmlReader, ContentSkippedToItsEndTagEndsAsTheTokensWould) {
  // The second <c> is closed by </d> on purpose, for the failure half of the test.
  const std::string doc = "<r><c a=\"1\"><v>12</v> </c><c><v>3</v></d></r>";
  XmlReader tokens(doc), skipping(doc);
  for (XmlReader* reader : {&tokens, &skipping}) {
    ASSERT_EQ(reader->Next(), XmlReader::Token::Start);
    ASSERT_EQ(reader->Next(), XmlReader::Token::Start);
  }
  tokens.Skip();
  // The argument is the offset of the end tag's opening bracket, 22 here. Afterwards the end tag
  // is the current token, spanning 22 to 26, and only <r> is still open, hence depth 1.
  skipping.SkipContentTo(doc.find("</c>"));
  for (XmlReader* reader : {&tokens, &skipping}) {
    EXPECT_EQ(reader->name(), "c");
    EXPECT_EQ(reader->tokenBegin(), doc.find("</c>"));
    EXPECT_EQ(reader->tokenEnd(), doc.find("</c>") + 4);
    EXPECT_EQ(reader->depth(), 1u);
    // This also moves both readers into the second <c>, where the mismatch is tested.
    ASSERT_EQ(reader->Next(), XmlReader::Token::Start);
  }
  // A wrong end tag fails as the tokens meet it.
  std::string skipped, read;
  try {
    skipping.SkipContentTo(doc.find("</d>"));
  } catch (const XmlError& e) {
    skipped = e.what();
  }
  try {
    tokens.Skip();
  } catch (const XmlError& e) {
    read = e.what();
  }
  EXPECT_EQ(skipped, read);
  // Had neither call thrown, both strings would be empty and equal; this check rules that out.
  EXPECT_NE(read.find("does not match"), std::string::npos) << read;
  std::string decoded;
  // A null return means success; otherwise the result is the error message.
  EXPECT_EQ(DecodeEntities("a&lt;&#x4E2D;b", decoded), nullptr);
  // The literal is split because a hex escape would otherwise swallow the following b.
  EXPECT_EQ(decoded,
            "a<\xE4\xB8\xAD"
            "b");
  EXPECT_STREQ(DecodeEntities("a&bogus;", decoded), "reference to an undefined entity");
}

TEST(XmlReader, RefusesMalformedAndHostileDocuments) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The elements are std::string because the last document, UTF-16 with a byte order mark, holds
  // NUL bytes: its length of 10 is given explicitly, as a C string would end at the first NUL.
  const std::string cases[] = {
      "",
      "just text",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a x=1/>",
      "<a x=\"1/>",
      "<a x=\"<\"/>",
      "<a>&unknown;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&#x110000;</a>",
      "<a>&amp</a>",
      "<a/><b/>",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      // Billion laughs: the DTD is refused before any entity could expand.
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
      "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><lolz>&lol2;</lolz>",
      // External entity.
      "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><a>&xxe;</a>",
      "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",
      "<a><!-- unterminated </a>",
      "<a><![CDATA[ unterminated </a>",
      deep,
      std::string("\xFF\xFE<\0a\0/\0>\0", 10),
  };
  for (const auto& doc : cases) {
    // The message is cut to 60 bytes so that the 300,000-byte nested document cannot flood the
    // log.
    EXPECT_THROW(Trace(doc), XmlError) << doc.substr(0, 60);
  }
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
  struct Case { std::string utf8; std::u16string utf16; };
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3\xA9", u"\u00E9"},
      {"ab\xE4\xB8\xAD"
       "cd\xC3\xA9"
       "e",
       u"ab\u4E2Dcd\u00E9"
       "e"},
  };
  for (const auto& c : cases) {
    // Both directions are checked, including U+1F600, which takes four UTF-8 bytes but two UTF-16
    // units.
    EXPECT_EQ(automation::ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(automation::ToUtf8(c.utf16), c.utf8);
  }
  EXPECT_EQ(automation::ToUtf16("a\xFF" "b"), u"a\uFFFD" "b");
  // Each invalid byte gets its own U+FFFD, so two bad bytes give two replacements.
  EXPECT_EQ(automation::ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(automation::ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // truncated
  EXPECT_EQ(automation::ToUtf8(u"\xD800"), "\xEF\xBF\xBD");     // lone surrogate
  // Existing content must survive the append, and the input mixes ASCII with a three-byte
  // character.
  std::u16string appended = u"x\u4E2D";
  automation::AppendUtf16(appended, "yz\xE6\x96\x87!");
  EXPECT_EQ(appended, u"x\u4E2Dyz\u6587!");
}

}  // namespace
}  // namespace quillet::engine::xml
