/*
 * Turns CSV text into a flat list of cell parameters in two steps. ParseCsv splits the text into
 * records in one pass, and TableParameters then pairs each data cell with the column name at the
 * same index of record 0. Neither step keeps state between calls.
 */
#include "host/csv_parameters.h"

#include "automation/utf8.h"

namespace quillet::host {

std::vector<std::vector<std::string>> ParseCsv(const std::string& input) {
  std::string_view text(input);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool fieldStarted = false;  // the record has content (a field or a separator)
  // A line holding only "" sets fieldStarted and gives one empty cell, while a blank line gives no
  // record. The clears make the moved-from strings and vector usable again.
  auto endRecord = [&] {
    if (fieldStarted) {
      record.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    fieldStarted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, "a""b" yields a"b: the index skips the second quote, which would otherwise
      // end the quoted part.
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        fieldStarted = true;
        break;
      case ',':
        record.push_back(std::move(field));
        field.clear();
        fieldStarted = true;
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        endRecord();
        break;
      case '\n':
        endRecord();
        break;
      default:
        field.push_back(c);
        fieldStarted = true;
        break;
    }
  }
  // Stores a last record that has no line break after it; after a final line break this adds
  // nothing.
  endRecord();
  return records;
}

bool TableParameters(const std::vector<std::vector<std::string>>& records,
                     std::vector<CellParameter>& parameters, std::string& error) {
  parameters.clear();
  if (records.empty()) return true;
  std::vector<std::u16string> names;
  for (const std::string& name : records[0]) names.push_back(automation::ToUtf16(name));
  for (size_t row = 1; row < records.size(); ++row) {
    const std::vector<std::string>& cells = records[row];
    // A shorter row is accepted and gives no parameters for its missing cells. On failure the
    // cells of earlier rows stay in parameters.
    if (cells.size() > names.size()) {
      error = "data row " + std::to_string(row) + " has " + std::to_string(cells.size()) +
              " cells but the header names " + std::to_string(names.size());
      return false;
    }
    for (size_t col = 0; col < cells.size(); ++col) {
      int32_t kind = 1;
      // Header a,b with rows 1,2 and 3,4 gives the kinds 0, 1, 2, 1.
      if (col == 0) kind = row == 1 ? 0 : 2;
      parameters.push_back({names[col], automation::ToUtf16(cells[col]), kind});
    }
  }
  return true;
}

}  // namespace quillet::host
