/*
 * Brings the column names in a table part into line with the header cells of its sheet. One pass
 * over the XML finds the table's top left cell, whether it has a header row, and where each
 * column's name value lies. The wanted names are then read from the cells, made unique, and
 * written back as edits on those values alone. Input that cannot be matched to cells comes back
 * unchanged.
 */
#include "engine/xlsx/xlsx_table_headers.h"

#include <set>

#include "automation/ascii_case.h"
#include "automation/utf8.h"
#include "engine/xlsx/xlsx_edits.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::formats {

namespace {

using xml::XmlReader;
using Token = xml::XmlReader::Token;

// What a header cell names its column: its text, a number as General shows most
// numbers, or "" for an empty cell (then the old name stays).
std::string HeaderText(const Cell& cell, const Workbook& workbook) {
  std::string out;
  switch (cell.kind) {
    case CellKind::Text: return automation::ToUtf8(workbook.TextAt(cell.text));
    case CellKind::Number: AppendNumber(out, cell.number); return out;
    case CellKind::Boolean: return cell.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Error: return ErrorText(cell.number);
    default: return out;
  }
}

}  // namespace

std::string MatchTableHeaders(const std::string& tableXml, const Worksheet& sheet, const Workbook& workbook) {
  XmlReader reader(tableXml);
  int32_t headerRow = 0, firstColumn = 0;
  bool hasHeader = true;
  struct Column {
    std::string name;
    size_t begin, end;  // the name attribute's value in the part
  };
  std::vector<Column> columns;
  for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
    if (t != Token::Start) continue;
    std::string_view name = reader.localName();
    if (reader.depth() == 1) {
      const auto* ref = reader.Find("ref");
      if (!ref) return tableXml;
      std::string_view range = reader.Value(*ref);
      // A range such as B3:D9 is cut to B3, the first header cell. A single cell without a colon
      // is parsed whole.
      if (!ParseCellReference(range.substr(0, range.find(':')), headerRow, firstColumn)) return tableXml;
      if (const auto* count = reader.Find("headerRowCount")) hasHeader = reader.Value(*count) != "0";
    } else if (name == "tableColumn" && reader.depth() == 3) {
      const auto* a = reader.Find("name");
      if (!a) return tableXml;
      // The offset comes from pointer arithmetic, which holds because the raw value is a view into
      // tableXml itself.
      size_t begin = static_cast<size_t>(a->rawValue.data() - tableXml.data());
      columns.push_back(Column{std::string(reader.Value(*a)), begin, begin + a->rawValue.size()});
    }
  }
  if (!hasHeader || columns.empty()) return tableXml;

  std::vector<TextEdit> edits;
  std::set<std::string> used;
  std::vector<std::string> wanted;
  for (size_t i = 0; i < columns.size(); ++i) {
    // Columns are matched by position: the third tableColumn belongs to the cell two to the right
    // of the first.
    std::string text = HeaderText(sheet.At(headerRow, firstColumn + static_cast<int32_t>(i)), workbook);
    wanted.push_back(text.empty() ? columns[i].name : text);
  }
  // Column names are unique without regard to case: a repeated one gets a number, as
  // Excel numbers them.
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string name = wanted[i];
    // For Sales followed by sales, the second is found in lower case among the used names and
    // becomes sales2.
    for (int n = 2; used.count(automation::ToLowerAscii(name)); ++n) {
      name = wanted[i] + std::to_string(n);
    }
    used.insert(automation::ToLowerAscii(name));
    if (name != columns[i].name) {
      std::string escaped;
      xml::AppendEscaped(escaped, name);
      edits.push_back({columns[i].begin, columns[i].end, escaped});
    }
  }
  return edits.empty() ? tableXml : ApplyEdits(tableXml, std::move(edits));
}

}  // namespace quillet::engine::formats
