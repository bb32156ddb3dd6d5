/*
 * Builds the whole page as one byte string: a head with the charset and title, then one table row
 * for each sheet row within the used bounds. Text is gathered and escaped as UTF-16 first and
 * passed through Encode afterwards, since escaping later would spoil the character references that
 * Encode writes. The declared charset comes from platform::AnsiCodePage and the bytes from
 * platform::WideToAnsi, so both must mean the same code page.
 */
#include "engine/html/html_writer.h"

#include <cstdio>

#include "engine/csv/csv_writer.h"
#include "engine/numfmt/display_text.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

// Widens by a plain cast, so the text must be ASCII: where char is signed, the byte 0xE9 would
// become U+FFE9.
void AppendAscii(std::u16string& out, const char* text) {
  while (*text) out += static_cast<char16_t>(*text++);
}

void AppendEscaped(std::u16string& out, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'&': AppendAscii(out, "&amp;"); break;
      case u'<': AppendAscii(out, "&lt;"); break;
      case u'>': AppendAscii(out, "&gt;"); break;
      case u'"': AppendAscii(out, "&quot;"); break;
      case u'\r':
        // CR LF is one line break, so "a\r\nb" gives a single <br>, as a lone CR or LF does.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        AppendAscii(out, "<br>");
        break;
      case u'\n': AppendAscii(out, "<br>"); break;
      default: out += c;
    }
  }
}

// The entity names of U+00A0..U+00FF. Some readers take a numeric reference below 256
// as a byte of the page's code page, so these characters are written by name.
const char* const kLatin1Entities[96] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",
    "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",
    "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
    "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
    "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
    "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};

// The text in the code page, with a character reference for each character that does
// not survive the conversion.
std::string Encode(const std::u16string& text) {
  // Converting there and back shows whether anything was lost; only then is the slower pass over
  // single characters needed.
  std::string bytes = platform::WideToAnsi(text);
  if (platform::AnsiToWide(bytes) == text) return bytes;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t length = 1;
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as one
      // reference, &#128512;, not two.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      length = 2;
    }
    std::u16string one = text.substr(i, length);
    std::string encoded = platform::WideToAnsi(one);
    if (length == 1 && platform::AnsiToWide(encoded) == one) {
      out += encoded;
    } else if (cp >= 0xA0 && cp <= 0xFF) {
      out += '&';
      // The table starts at U+00A0: U+00E9 takes entry 73, "eacute".
      out += kLatin1Entities[cp - 0xA0];
      out += ';';
    } else {
      // The longest reference, &#1114111; for U+10FFFF, takes 11 bytes with its final NUL.
      char reference[16];
      std::snprintf(reference, sizeof reference, "&#%u;", cp);
      out += reference;
    }
    // The loop adds one itself; this skips the second half of a pair.
    i += length - 1;
  }
  return out;
}

}  // namespace

std::string CharsetName(unsigned codePage) {
  switch (codePage) {
    case 936: return "gbk";
    case 950: return "big5";
    case 932: return "shift_jis";
    case 949: return "ks_c_5601-1987";
    case 65001: return "utf-8";
    case 874: return "windows-874";
    default: return "windows-" + std::to_string(codePage);
  }
}

std::string WriteHtml(const Workbook& workbook) {
  const Worksheet* sheet = ActiveSheetOf(workbook);
  std::string charset = CharsetName(platform::AnsiCodePage());
  std::string out;
  out += "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"" + charset + "\">\r\n";
  std::u16string text;
  if (sheet) {
    text.clear();
    AppendEscaped(text, sheet->name());
    out += "<title>" + Encode(text) + "</title>\r\n";
  }
  out += "</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\">\r\n";
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  // The four bounds have values only when UsedBounds returns true, so nothing below may read them
  // otherwise.
  if (sheet && sheet->UsedBounds(firstRow, firstColumn, lastRow, lastColumn)) {
    const auto& rows = sheet->rows();
    auto rowIt = rows.begin();
    // Rows the sheet does not store are written too, as empty cells, so that later rows keep their
    // place. rowIt only moves forward, which relies on rows being ascending.
    for (int32_t r = firstRow; r <= lastRow; ++r) {
      while (rowIt != rows.end() && rowIt->index < r) ++rowIt;
      text.clear();
      AppendAscii(text, "<tr>");
      // The next column to write. With bounds 2 to 5 and a single entry in column 4, emptyCells(4)
      // fills 2 and 3, the entry takes 4, and emptyCells(6) after the loop fills 5.
      int32_t column = firstColumn;
      auto emptyCells = [&](int32_t until) {
        for (; column < until; ++column) AppendAscii(text, "<td></td>");
      };
      if (rowIt != rows.end() && rowIt->index == r) {
        for (const CellEntry& entry : rowIt->cells) {
          // Blank entries kept by a reader can lie outside the bounds; writing them would make
          // this row longer than the others.
          if (entry.column < firstColumn || entry.column > lastColumn) continue;
          emptyCells(entry.column);
          const Cell& cell = entry.cell;
          AppendAscii(text, cell.kind == CellKind::Number ? "<td align=\"right\">" : "<td>");
          // A cell with only a style still takes its place, as an empty <td>.
          if (cell.kind != CellKind::Empty) AppendEscaped(text, numfmt::DisplayText(workbook, cell));
          AppendAscii(text, "</td>");
          ++column;
        }
      }
      emptyCells(lastColumn + 1);
      AppendAscii(text, "</tr>\r\n");
      // Encoding row by row confines the slow path to the rows that need it.
      out += Encode(text);
    }
  }
  out += "</table>\r\n</body>\r\n</html>\r\n";
  return out;
}

}  // namespace quillet::engine::formats
