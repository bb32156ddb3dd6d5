#include "engine/html/html_table_reader.h"

#include <algorithm>

#include "engine/csv/csv_reader.h"
#include "engine/csv/csv_text_decoding.h"

namespace quillet::engine::formats {

namespace {

constexpr size_t kProbeLength = 4096;
constexpr int32_t kMaxSpan = 1000;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(std::u16string_view text, size_t at, std::u16string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

std::string LowerAscii(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return out;
}

// The page as UTF-16: in the encoding of its byte order mark, UTF-8 when it says so in
// its first bytes, else the ANSI code page.
std::u16string Decode(std::string_view bytes) {
  size_t bom = 0;
  TextEncoding encoding = DetectEncoding(bytes, bom);
  if (encoding == TextEncoding::Ansi) {
    std::string head = LowerAscii(bytes.substr(0, kProbeLength));
    if (head.find("charset=utf-8") != std::string::npos ||
        head.find("charset=\"utf-8\"") != std::string::npos)
      encoding = TextEncoding::Utf8;
  }
  TextDecoder decoder(bytes.substr(bom), encoding);
  std::u16string text, piece;
  while (decoder.Next(piece)) text += piece;
  return text;
}

// A character reference or entity at text[at] ('&'); the character it stands for, with
// at moved past it, or '&' alone when it is none.
char16_t Entity(std::u16string_view text, size_t& at) {
  size_t end = text.find(u';', at);
  if (end == std::u16string_view::npos || end - at > 10) {
    ++at;
    return u'&';
  }
  std::u16string_view name = text.substr(at + 1, end - at - 1);
  char32_t c = 0;
  if (!name.empty() && name[0] == u'#') {
    bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
    for (size_t i = hex ? 2 : 1; i < name.size(); ++i) {
      char16_t d = Lower(name[i]);
      int digit = d >= u'0' && d <= u'9' ? d - u'0' : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10 : -1;
      if (digit < 0 || c > 0x10FFFF) {
        c = 0;
        break;
      }
      c = c * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
  } else {
    static const struct {
      std::u16string_view name;
      char16_t c;
    } kNamed[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'},
                  {u"apos", u'\''}, {u"nbsp", u' '}};
    for (const auto& n : kNamed)
      if (name == n.name) c = n.c;
  }
  if (c == 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return u'&';
  }
  at = end + 1;
  return static_cast<char16_t>(c);
}

// The value of a numeric attribute (colspan="3") in a tag's text; 1 when absent.
int32_t SpanOf(std::u16string_view tag, std::u16string_view attribute) {
  for (size_t at = 0; at + attribute.size() <= tag.size(); ++at) {
    if (!StartsWithNoCase(tag, at, attribute)) continue;
    size_t i = at + attribute.size();
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == u'=' || tag[i] == u'"' || tag[i] == u'\''))
      ++i;
    int32_t n = 0;
    while (i < tag.size() && tag[i] >= u'0' && tag[i] <= u'9' && n <= kMaxSpan) n = n * 10 + (tag[i++] - u'0');
    return std::clamp(n, 1, kMaxSpan);
  }
  return 1;
}

class TableBuilder {
 public:
  TableBuilder(Workbook& workbook, Worksheet& sheet) : workbook_(workbook), sheet_(sheet) {}

  void StartRow() {
    EndCell();
    if (inRow_) EndRow();
    inRow_ = true;
    column_ = 1;
  }
  void EndRow() {
    EndCell();
    if (!inRow_) return;
    inRow_ = false;
    ++row_;
    for (auto& left : spanLeft_)
      if (left > 0) --left;
  }
  void StartCell(int32_t columns, int32_t rows) {
    EndCell();
    if (!inRow_) StartRow();
    while (static_cast<size_t>(column_) <= spanLeft_.size() && spanLeft_[column_ - 1] > 0) ++column_;
    inCell_ = true;
    cellColumns_ = columns;
    cellRows_ = rows;
    text_.clear();
    space_ = false;
  }
  void EndCell() {
    if (!inCell_) return;
    inCell_ = false;
    while (!text_.empty() && (text_.back() == u' ' || text_.back() == u'\n')) text_.pop_back();
    if (!text_.empty() && row_ <= kMaxRows && column_ <= kMaxColumns) {
      Cell cell;
      cell.kind = CellKind::Text;
      cell.text = workbook_.InternText(text_);
      sheet_.Set(row_, column_, cell);
    }
    if (cellRows_ > 1) {
      if (spanLeft_.size() < static_cast<size_t>(column_ + cellColumns_ - 1))
        spanLeft_.resize(static_cast<size_t>(std::min(column_ + cellColumns_ - 1, kMaxColumns + 1)), 0);
      for (int32_t c = column_; c < column_ + cellColumns_ && c <= static_cast<int32_t>(spanLeft_.size()); ++c)
        spanLeft_[c - 1] = cellRows_;
    }
    column_ += cellColumns_;
  }
  // Text as a browser shows it: runs of white space as one space, none at the start.
  void Text(char16_t c) {
    if (!inCell_) return;
    if (IsSpace(c)) {
      space_ = !text_.empty() && text_.back() != u'\n';
      return;
    }
    if (space_) text_ += u' ';
    space_ = false;
    text_ += c;
  }
  void LineBreak() {
    if (!inCell_ || text_.empty()) return;
    while (!text_.empty() && text_.back() == u' ') text_.pop_back();
    space_ = false;
    text_ += u'\n';
  }

 private:
  Workbook& workbook_;
  Worksheet& sheet_;
  int32_t row_ = 1;
  int32_t column_ = 1;
  bool inRow_ = false;
  bool inCell_ = false;
  int32_t cellColumns_ = 1;
  int32_t cellRows_ = 1;
  std::vector<int32_t> spanLeft_;  // by column: rows still covered by a cell above
  std::u16string text_;
  bool space_ = false;
};

}  // namespace

bool LooksLikeHtmlTable(std::string_view bytes) {
  size_t bom = 0;
  DetectEncoding(bytes, bom);
  std::string head = LowerAscii(bytes.substr(bom, kProbeLength));
  size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || head[first] != '<') return false;
  return head.find("<table") != std::string::npos || head.find("<html") != std::string::npos;
}

std::unique_ptr<Workbook> ReadHtmlTable(std::string_view bytes, const std::u16string& sheetName) {
  auto workbook = std::make_unique<Workbook>();
  auto& sheets = workbook->sheets();
  sheets.clear();
  sheets.push_back(std::make_unique<Worksheet>(sheetName));
  workbook->SetActiveSheet(0);
  const std::u16string text = Decode(bytes);
  TableBuilder table(*workbook, *sheets.front());
  int depth = 0;  // of tables; cells of tables inside a cell are part of its text
  bool done = false;
  for (size_t at = 0; at < text.size() && !done;) {
    char16_t c = text[at];
    if (c == u'&') {
      char16_t value = Entity(text, at);
      if (depth > 0) table.Text(value);
      continue;
    }
    if (c != u'<') {
      if (depth > 0) table.Text(c);
      ++at;
      continue;
    }
    if (StartsWithNoCase(text, at, u"<!--")) {
      size_t end = text.find(u"-->", at + 4);
      at = end == std::u16string::npos ? text.size() : end + 3;
      continue;
    }
    size_t end = text.find(u'>', at);
    if (end == std::u16string::npos) break;
    std::u16string_view tag(text.data() + at + 1, end - at - 1);
    at = end + 1;
    bool closing = !tag.empty() && tag[0] == u'/';
    std::u16string name;
    for (size_t i = closing ? 1 : 0; i < tag.size() && !IsSpace(tag[i]) && tag[i] != u'/'; ++i)
      name += Lower(tag[i]);
    if (name == u"script" || name == u"style") {
      if (!closing) {
        size_t close = text.find(u"</", at);
        while (close != std::u16string::npos && !StartsWithNoCase(text, close + 2, name))
          close = text.find(u"</", close + 2);
        at = close == std::u16string::npos ? text.size() : close;
      }
      continue;
    }
    if (name == u"table") {
      if (closing) {
        if (--depth == 0) done = true;
      } else {
        ++depth;
      }
      continue;
    }
    if (depth != 1) {
      if (depth > 1 && (name == u"td" || name == u"th")) table.Text(u' ');
      continue;
    }
    if (name == u"tr") {
      if (closing) table.EndRow();
      else table.StartRow();
    } else if (name == u"td" || name == u"th") {
      if (closing) table.EndCell();
      else table.StartCell(SpanOf(tag, u"colspan"), SpanOf(tag, u"rowspan"));
    } else if (name == u"br") {
      table.LineBreak();
    } else if (!closing && (name == u"p" || name == u"div") ) {
      table.Text(u' ');
    }
  }
  table.EndRow();
  sheets.front()->SetModified(false);
  return workbook;
}

}  // namespace quillet::engine::formats
