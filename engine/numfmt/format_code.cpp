#include "engine/numfmt/format_code.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace quillet::engine::numfmt {

namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithIgnoringCase(const std::u16string& s, size_t i, const char16_t* word) {
  for (size_t k = 0; word[k]; ++k)
    if (i + k >= s.size() || Lower(s[i + k]) != Lower(word[k])) return false;
  return true;
}

// A comma until Finish decides whether it groups, scales or is shown.
const std::u16string kComma = u"\x01";

bool IsCurrencySymbol(char16_t c) {
  return c == u'$' || c == u'\u20AC' || c == u'\u00A3' || c == u'\u00A5' || c == u'\uFFE5';
}

void AddLiteral(FormatSection& section, const std::u16string& text) {
  if (text.empty()) return;
  if (!section.tokens.empty() && section.tokens.back().kind == TokenKind::Literal &&
      section.tokens.back().text != kComma)
    section.tokens.back().text += text;
  else
    section.tokens.push_back(Token{TokenKind::Literal, text});
  for (char16_t c : text)
    if (IsCurrencySymbol(c)) section.hasCurrency = true;
}

bool IsDateKind(TokenKind k) {
  switch (k) {
    case TokenKind::Year: case TokenKind::Month: case TokenKind::Day: case TokenKind::Hour:
    case TokenKind::Minute: case TokenKind::Second: case TokenKind::SubSecond:
    case TokenKind::AmPm: case TokenKind::ElapsedHours: case TokenKind::ElapsedMinutes:
    case TokenKind::ElapsedSeconds: case TokenKind::ChineseWeekday:
      return true;
    default:
      return false;
  }
}

// The content of [...]: a color, a condition, a currency/locale tag or elapsed time.
void ParseBracket(FormatSection& section, const std::u16string& inner) {
  if (inner.empty()) return;
  char16_t c0 = inner[0];
  if (c0 == u'<' || c0 == u'>' || c0 == u'=') {
    size_t opLength = (inner.size() > 1 && (inner[1] == u'=' || inner[1] == u'>')) ? 2 : 1;
    section.condition.present = true;
    section.condition.op = inner.substr(0, opLength);
    std::string number(inner.begin() + opLength, inner.end());
    section.condition.value = std::strtod(number.c_str(), nullptr);
    return;
  }
  if (c0 == u'$') {
    size_t dash = inner.find(u'-');
    std::u16string symbol = inner.substr(1, dash == std::u16string::npos ? std::u16string::npos
                                                                          : dash - 1);
    if (!symbol.empty()) {
      AddLiteral(section, symbol);
      section.hasCurrency = true;
    }
    return;
  }
  bool allSame = true;
  for (char16_t c : inner) allSame = allSame && Lower(c) == Lower(inner[0]);
  if (allSame) {
    char16_t l = Lower(c0);
    int n = static_cast<int>(inner.size());
    if (l == u'h') { section.tokens.push_back(Token{TokenKind::ElapsedHours, u"", n}); return; }
    if (l == u'm') { section.tokens.push_back(Token{TokenKind::ElapsedMinutes, u"", n}); return; }
    if (l == u's') { section.tokens.push_back(Token{TokenKind::ElapsedSeconds, u"", n}); return; }
  }
  // Colors ([Red], [Color10]) and other tags do not change the text.
}

// Counts the number layout and decides minutes against months.
void Finish(FormatSection& s) {
  bool anyDate = false, anyDigit = false, anyText = false, anyGeneral = false;
  for (const auto& t : s.tokens) {
    anyDate |= IsDateKind(t.kind);
    anyDigit |= t.kind == TokenKind::Digit;
    anyText |= t.kind == TokenKind::TextValue;
    anyGeneral |= t.kind == TokenKind::General;
  }
  // One-character texts are built, not assigned from literals: mingw's GCC 12 warns
  // falsely (-Wrestrict) about such an assignment once inlined here.
  if (anyDate || anyGeneral || !anyDigit)
    for (auto& t : s.tokens)
      if (t.kind == TokenKind::Literal && t.text == kComma) t.text = std::u16string(1, u',');
  if (anyDate) {
    s.type = SectionType::Date;
    // m after an hour or before a second is a minute.
    for (size_t i = 0; i < s.tokens.size(); ++i) {
      Token& t = s.tokens[i];
      if (t.kind != TokenKind::Month || t.count > 2) continue;
      bool minute = false;
      for (size_t j = i; j-- > 0;) {
        TokenKind k = s.tokens[j].kind;
        if (k == TokenKind::Literal) continue;
        minute = k == TokenKind::Hour || k == TokenKind::ElapsedHours;
        break;
      }
      for (size_t j = i + 1; j < s.tokens.size() && !minute; ++j) {
        TokenKind k = s.tokens[j].kind;
        if (k == TokenKind::Literal) continue;
        minute = k == TokenKind::Second || k == TokenKind::ElapsedSeconds;
        break;
      }
      if (minute) t.kind = TokenKind::Minute;
    }
    // Digits after a point that follows seconds are sub-second digits.
    for (size_t i = 0; i < s.tokens.size(); ++i) {
      if (s.tokens[i].kind != TokenKind::DecimalPoint) continue;
      size_t j = i + 1;
      int n = 0;
      while (j < s.tokens.size() && s.tokens[j].kind == TokenKind::Digit && s.tokens[j].text == u"0")
        ++n, ++j;
      if (n > 0) {
        // Excel shows at most thousandths of a second.
        s.tokens[i] = Token{TokenKind::SubSecond, u"", std::min(n, 3)};
        s.tokens.erase(s.tokens.begin() + i + 1, s.tokens.begin() + j);
      } else {
        s.tokens[i] = Token{TokenKind::Literal, u"."};
      }
    }
    for (auto& t : s.tokens) {
      if (t.kind == TokenKind::FractionSlash) t.text = std::u16string(1, u'/');
      if (t.kind == TokenKind::Exponent) t.text.insert(t.text.begin(), u'E');
      if (t.kind == TokenKind::Digit || t.kind == TokenKind::Exponent ||
          t.kind == TokenKind::FractionSlash)
        t.kind = TokenKind::Literal;
    }
    return;
  }
  if (anyGeneral) {
    s.type = SectionType::General;
    return;
  }
  if (!anyDigit) {
    s.type = anyText ? SectionType::Text : SectionType::Literal;
    return;
  }
  s.type = SectionType::Number;
  bool afterPoint = false, inExponent = false;
  int lastIntegerDigit = -1;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    if (t.kind == TokenKind::Digit) {
      if (inExponent) ++s.exponentDigits;
      else if (afterPoint) ++s.fractionDigits;
      else ++s.integerDigits, lastIntegerDigit = static_cast<int>(i);
    } else if (t.kind == TokenKind::DecimalPoint) {
      afterPoint = true;
    } else if (t.kind == TokenKind::Exponent) {
      s.scientific = true;
      inExponent = true;
    } else if (t.kind == TokenKind::FractionSlash) {
      s.fraction = true;
    }
  }
  // Commas were kept as literals ","; sort them into grouping and scaling.
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    Token& t = s.tokens[i];
    if (t.kind != TokenKind::Literal || t.text != kComma) continue;
    bool digitBefore = false, digitAfter = false;
    for (size_t j = i; j-- > 0;)
      if (s.tokens[j].kind == TokenKind::Digit) { digitBefore = true; break; }
    size_t j = i + 1;
    while (j < s.tokens.size() && s.tokens[j].kind == TokenKind::Literal && s.tokens[j].text == kComma) ++j;
    if (j < s.tokens.size() && s.tokens[j].kind == TokenKind::Digit &&
        static_cast<int>(j) <= lastIntegerDigit)
      digitAfter = true;
    if (digitBefore && digitAfter)
      s.grouping = true;
    else if (digitBefore)
      ++s.thousandsScale;
    t.text.clear();  // no output of its own
  }
}

FormatSection ParseSection(const std::u16string& code) {
  FormatSection s;
  const size_t n = code.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t c = code[i];
    char16_t l = Lower(c);
    if (c == u'"') {
      size_t end = code.find(u'"', i + 1);
      if (end == std::u16string::npos) end = n;
      AddLiteral(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == u'\\' || c == u'!') {
      if (i + 1 < n) AddLiteral(s, code.substr(++i, 1));
    } else if (c == u'_') {
      if (i + 1 < n) ++i;
      AddLiteral(s, u" ");
    } else if (c == u'*') {
      if (i + 1 < n) ++i;  // fill character: the column is as wide as the text
    } else if (c == u'[') {
      size_t end = code.find(u']', i + 1);
      if (end == std::u16string::npos) end = n;
      ParseBracket(s, code.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == u'0' || c == u'#' || c == u'?') {
      s.tokens.push_back(Token{TokenKind::Digit, std::u16string(1, c)});
    } else if (c == u'.') {
      bool pointSeen = false;
      for (const auto& t : s.tokens) pointSeen |= t.kind == TokenKind::DecimalPoint;
      if (pointSeen) AddLiteral(s, u".");
      else s.tokens.push_back(Token{TokenKind::DecimalPoint, u""});
    } else if (c == u',') {
      s.tokens.push_back(Token{TokenKind::Literal, kComma});
    } else if (c == u'%') {
      ++s.percent;
      AddLiteral(s, u"%");
    } else if ((c == u'E' || c == u'e') && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
      s.tokens.push_back(Token{TokenKind::Exponent, std::u16string(1, code[++i])});
    } else if (c == u'@') {
      s.tokens.push_back(Token{TokenKind::TextValue, u""});
    } else if (StartsWithIgnoringCase(code, i, u"general")) {
      s.tokens.push_back(Token{TokenKind::General, u""});
      i += 6;
    } else if (StartsWithIgnoringCase(code, i, u"am/pm")) {
      s.tokens.push_back(Token{TokenKind::AmPm, code.substr(i, 5)});
      s.hasAmPm = true;
      i += 4;
    } else if (StartsWithIgnoringCase(code, i, u"a/p")) {
      s.tokens.push_back(Token{TokenKind::AmPm, code.substr(i, 3)});
      s.hasAmPm = true;
      i += 2;
    } else if (StartsWithIgnoringCase(code, i, u"aaa")) {
      size_t j = i;
      while (j < n && Lower(code[j]) == u'a') ++j;
      s.tokens.push_back(Token{TokenKind::ChineseWeekday, u"", j - i >= 4 ? 4 : 3});
      i = j - 1;
    } else if (code.compare(i, 5, u"\u4E0A\u5348/\u4E0B\u5348") == 0) {
      s.tokens.push_back(Token{TokenKind::AmPm, code.substr(i, 5)});
      s.hasAmPm = true;
      i += 4;
    } else if (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's') {
      size_t j = i;
      while (j < n && Lower(code[j]) == l) ++j;
      int count = static_cast<int>(j - i);
      TokenKind kind = l == u'y' ? TokenKind::Year
                       : l == u'm' ? TokenKind::Month
                       : l == u'd' ? TokenKind::Day
                       : l == u'h' ? TokenKind::Hour
                                   : TokenKind::Second;
      s.tokens.push_back(Token{kind, u"", count});
      i = j - 1;
    } else if (c == u'/' && !s.tokens.empty() && s.tokens.back().kind == TokenKind::Digit) {
      s.tokens.push_back(Token{TokenKind::FractionSlash, u""});
    } else {
      AddLiteral(s, std::u16string(1, c));
    }
  }
  Finish(s);
  return s;
}

std::vector<std::u16string> SplitSections(const std::u16string& code) {
  std::vector<std::u16string> parts(1);
  for (size_t i = 0; i < code.size(); ++i) {
    char16_t c = code[i];
    if (c == u'"') {
      size_t end = code.find(u'"', i + 1);
      if (end == std::u16string::npos) end = code.size() - 1;
      parts.back() += code.substr(i, end - i + 1);
      i = end;
    } else if (c == u'\\' && i + 1 < code.size()) {
      parts.back() += code.substr(i, 2);
      ++i;
    } else if (c == u';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

bool Condition::Holds(double v) const {
  if (op == u"<") return v < value;
  if (op == u"<=") return v <= value;
  if (op == u">") return v > value;
  if (op == u">=") return v >= value;
  if (op == u"<>") return v != value;
  return v == value;
}

std::shared_ptr<const ParsedFormat> ParseFormat(const std::u16string& code) {
  thread_local std::unordered_map<std::u16string, std::shared_ptr<const ParsedFormat>> cache;
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  auto parsed = std::make_shared<ParsedFormat>();
  for (const auto& part : SplitSections(code)) parsed->sections.push_back(ParseSection(part));
  if (cache.size() > 4096) cache.clear();
  cache.emplace(code, parsed);
  return parsed;
}

}  // namespace quillet::engine::numfmt
