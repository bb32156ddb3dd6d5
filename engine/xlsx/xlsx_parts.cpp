#include "engine/xlsx/xlsx_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "automation/date_serial.h"
#include "automation/utf8.h"
#include "engine/bytes/find_bytes.h"
#include "engine/model/workbook_model.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::formats {

std::string RelationshipsPartOf(const std::string& partName) {
  size_t slash = partName.rfind('/');
  std::string folder = slash == std::string::npos ? "" : partName.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
  return folder + "_rels/" + file + ".rels";
}

std::string ResolvePartName(const std::string& sourcePart, std::string_view rawTarget) {
  std::vector<std::string> segments;
  // A target written with DOS separators names the same part, as Excel's repair reads it.
  std::string normalised(rawTarget);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  std::string_view rest = normalised;
  if (!rest.empty() && rest.front() == '/') {
    rest.remove_prefix(1);
  } else {
    size_t slash = sourcePart.rfind('/');
    std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(sourcePart).substr(0, slash);
    while (!folder.empty()) {
      size_t s = folder.find('/');
      segments.emplace_back(folder.substr(0, s));
      folder = s == std::string_view::npos ? std::string_view() : folder.substr(s + 1);
    }
  }
  while (!rest.empty()) {
    size_t s = rest.find('/');
    std::string_view seg = rest.substr(0, s);
    rest = s == std::string_view::npos ? std::string_view() : rest.substr(s + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.emplace_back(seg);
  }
  std::string out;
  for (const auto& seg : segments) {
    if (!out.empty()) out.push_back('/');
    out += seg;
  }
  return out;
}

std::vector<Relationship> ParseRelationships(std::string_view xmlText, const std::string& sourcePart) {
  std::vector<Relationship> rels;
  xml::XmlReader reader(xmlText);
  for (auto t = reader.Next(); t != xml::XmlReader::Token::Eof; t = reader.Next()) {
    if (t != xml::XmlReader::Token::Start || reader.localName() != "Relationship") continue;
    Relationship rel;
    if (const auto* a = reader.Find("Id")) rel.id = std::string(reader.Value(*a));
    if (const auto* a = reader.Find("Type")) rel.type = std::string(reader.Value(*a));
    if (const auto* a = reader.Find("TargetMode")) rel.external = reader.Value(*a) == "External";
    if (const auto* a = reader.Find("Target")) {
      std::string_view target = reader.Value(*a);
      rel.target = rel.external ? std::string(target) : ResolvePartName(sourcePart, target);
    }
    rels.push_back(std::move(rel));
  }
  return rels;
}

bool RelationshipIs(const Relationship& rel, std::string_view kind) {
  return rel.type.size() > kind.size() && rel.type.compare(rel.type.size() - kind.size(), kind.size(), kind) == 0 &&
         rel.type[rel.type.size() - kind.size() - 1] == '/';
}

bool ParseCellReference(std::string_view ref, int32_t& row, int32_t& column) {
  size_t i = 0;
  // Both stay within the sheet's bounds as they grow, so 32 bits hold them (cheaper than
  // 64 in the 32-bit build).
  int32_t col = 0, r = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  size_t letters = i;
  while (i < ref.size()) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + (c - 'A' + 1);
    if (col > kMaxColumns) return false;
    ++i;
  }
  if (i == letters) return false;
  if (i < ref.size() && ref[i] == '$') ++i;
  size_t digits = i;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + (ref[i] - '0');
    if (r > kMaxRows) return false;
    ++i;
  }
  if (i == digits || i != ref.size() || r < 1) return false;
  row = r;
  column = col;
  return true;
}

void AppendColumnName(std::string& out, int32_t column) {
  char buf[8];
  int n = 0;
  while (column > 0 && n < 8) {
    int rem = (column - 1) % 26;
    buf[n++] = static_cast<char>('A' + rem);
    column = (column - 1) / 26;
  }
  while (n > 0) out.push_back(buf[--n]);
}

void AppendCellReference(std::string& out, int32_t row, int32_t column) {
  AppendColumnName(out, column);
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, row);
  out.append(buf, res.ptr);
}

namespace {
struct ErrorName {
  const char* text;
  double number;
};
constexpr ErrorName kErrors[] = {
    {"#NULL!", 2000}, {"#DIV/0!", 2007}, {"#VALUE!", 2015}, {"#REF!", 2023}, {"#NAME?", 2029},
    {"#NUM!", 2036},  {"#N/A", 2042},    {"#GETTING_DATA", 2043}, {"#SPILL!", 2045}, {"#CALC!", 2050},
};
}  // namespace

double ErrorNumber(std::string_view text) {
  for (const auto& e : kErrors)
    if (text == e.text) return e.number;
  return 2015;
}

const char* ErrorText(double number) {
  for (const auto& e : kErrors)
    if (number == e.number) return e.text;
  return "#VALUE!";
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an _xHHHH_ escape at text[at], or -1.
int EscapeAt(std::string_view text, size_t at) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  int v = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    int h = HexValue(text[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}
}  // namespace

void DecodeExcelEscapes(std::string& text) {
  // Most texts have no underscore at all: that is looked for first, byte by byte.
  size_t first = bytes::FindByte(text, 0, '_');
  while (first != std::string::npos && text.compare(first, 2, "_x") != 0)
    first = bytes::FindByte(text, first + 1, '_');
  if (first == std::string::npos) return;
  std::string out = text.substr(0, first);
  for (size_t i = first; i < text.size();) {
    int v = EscapeAt(text, i);
    if (v < 0 || (v >= 0xD800 && v <= 0xDFFF)) {
      out.push_back(text[i++]);
      continue;
    }
    automation::AppendCodePoint(out, static_cast<char32_t>(v));
    i += 7;
  }
  text.swap(out);
}

void AppendCellText(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '_' && EscapeAt(text, i) >= 0) out += "_x005F_";
    else if (u < 0x20 && c != '\t' && c != '\n') {
      out += "_x00";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;  // a cell cannot hold infinities or NaN
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

bool ParseNumber(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Whole numbers of up to 15 digits, most numbers of a sheet, are exact as doubles.
  const size_t sign = text.front() == '-' ? 1 : 0;
  if (text.size() > sign && text.size() - sign <= 15) {
    uint64_t whole = 0;
    size_t i = sign;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    if (i == text.size()) {
      value = sign ? -static_cast<double>(whole) : static_cast<double>(whole);
      return true;
    }
  }
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value);
}

namespace {
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
}  // namespace

bool ParseIsoDate(std::string_view s, double& serial) {
  int y, mo, d, h = 0, mi = 0, sec = 0;
  double frac = 0;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return false;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || !Digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' ||
        !Digits(s, 14, 2, mi))
      return false;
    size_t p = 16;
    if (p < s.size() && s[p] == ':') {
      if (!Digits(s, p + 1, 2, sec)) return false;
      p += 3;
      if (p < s.size() && s[p] == '.') {
        double scale = 0.1;
        for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, scale /= 10) frac += (s[p] - '0') * scale;
      }
    }
    if (p < s.size() && s[p] == 'Z') ++p;
    if (p != s.size()) return false;
  }
  int64_t days = automation::SerialOfCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  serial = static_cast<double>(days) + (h * 3600 + mi * 60 + sec + frac) / 86400.0;
  return true;
}

}  // namespace quillet::engine::formats
