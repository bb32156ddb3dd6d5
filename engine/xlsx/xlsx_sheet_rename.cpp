/*
 * Rewrites sheet names inside formulas and XML parts after sheets are renamed. The formula
 * function scans once from left to right and copies everything but a sheet name standing directly
 * before an exclamation mark. The two part functions walk XML tokens and return edits as byte
 * ranges of the original text, which they leave unchanged. Output is not scanned again, so two
 * sheets that swap names come out right.
 */
#include "engine/xlsx/xlsx_sheet_rename.h"

#include "automation/ascii_case.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::formats {

namespace {

// Bytes from 0x80 up count as name characters, which keeps a UTF-8 name in one word; the cast is
// needed where char is signed.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// How a formula names a sheet: bare when that is unambiguous, else quoted.
std::string SheetReference(const std::string& name) {
  bool bare = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) bare = false;
  // A name like "A1" or "R1C1" would read as a cell reference.
  size_t letters = 0;
  while (letters < name.size() && ((name[letters] >= 'A' && name[letters] <= 'Z') ||
                                   (name[letters] >= 'a' && name[letters] <= 'z')))
    ++letters;
  // One to three letters followed by anything else could be a cell reference. Tax2024 stops at
  // letters = 3 and is quoted, while Data1 stops at 4 and stays bare. A leading underscore gives 0
  // letters and is quoted as well.
  if (letters < name.size() && letters <= 3) bare = false;
  if (bare) return name;
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out + "'";
}

// The map is keyed by exact spelling, so a lookup that ignores ASCII case has to walk it; the
// result points into renames and lives as long as that entry.
const std::string* RenameOf(std::string_view name, const SheetRenames& renames) {
  std::string key = automation::ToLowerAscii(name);
  for (const auto& [from, to] : renames)
    if (automation::ToLowerAscii(from) == key) return &to;
  return nullptr;
}

}  // namespace

std::string RenameSheetsInFormula(std::string_view f, const SheetRenames& renames) {
  std::string out;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"') {  // a string literal, "" inside it
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '"' && j + 1 < f.size() && f[j + 1] == '"') j += 2;
        else if (f[j] == '"') break;
        else ++j;
      }
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    // A bracket just before the name, as in [1]Old!A1, marks another workbook's sheet, which may
    // share a renamed sheet's name.
    bool external = i > 0 && f[i - 1] == ']';
    if (c == '\'') {  // a quoted sheet name, '' inside it
      std::string name;
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '\'' && j + 1 < f.size() && f[j + 1] == '\'') {
          name.push_back('\'');
          j += 2;
        } else if (f[j] == '\'') {
          break;
        } else {
          name.push_back(f[j++]);
        }
      }
      // Here j is at the closing quote, so i = j + 1 leaves the exclamation mark for the next
      // round to copy. Without a closing quote j equals the size, and the rest is copied as it is.
      if (j < f.size() && j + 1 < f.size() && f[j + 1] == '!' && !external) {
        if (const std::string* to = RenameOf(name, renames)) {
          out += SheetReference(*to);
          i = j + 1;
          continue;
        }
      }
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsNameChar(c)) {
      size_t j = i;
      while (j < f.size() && IsNameChar(f[j])) ++j;
      std::string_view word = f.substr(i, j - i);
      if (j < f.size() && f[j] == '!' && !external) {
        if (const std::string* to = RenameOf(word, renames)) {
          out += SheetReference(*to);
          i = j;
          continue;
        }
      }
      out.append(word);
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::vector<TextEdit> RenameSheetsInPart(const std::string& text, const SheetRenames& renames) {
  std::vector<TextEdit> edits;
  if (renames.empty()) return edits;
  xml::XmlReader reader(text);
  using Token = xml::XmlReader::Token;
  for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
    if (t != Token::Start || reader.selfClosing()) continue;
    std::string_view name = reader.localName();
    if (name != "f" && name != "formula" && name != "formula1" && name != "formula2" && name != "definedName")
      continue;
    // ReadText moves the reader on to the closing tag, so the start offset must be taken before it
    // and the end offset after it. Together they span the raw, still escaped text, which is why
    // the replacement is escaped again.
    size_t begin = reader.tokenEnd();
    std::string formula = reader.ReadText();
    size_t end = reader.tokenBegin();
    std::string renamed = RenameSheetsInFormula(formula, renames);
    if (renamed == formula) continue;
    std::string escaped;
    xml::AppendEscaped(escaped, renamed);
    edits.push_back({begin, end, std::move(escaped)});
  }
  return edits;
}

std::vector<TextEdit> RenameSheetsInPivotCache(const std::string& text, const SheetRenames& renames) {
  std::vector<TextEdit> edits;
  if (renames.empty()) return edits;
  xml::XmlReader reader(text);
  using Token = xml::XmlReader::Token;
  for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
    if (t != Token::Start || reader.localName() != "worksheetSource") continue;
    const auto* sheet = reader.Find("sheet");
    if (!sheet) continue;
    const std::string* to = RenameOf(reader.Value(*sheet), renames);
    if (!to) continue;
    // The raw value is a view into text, so pointer subtraction gives its offset; this would break
    // if the reader worked on a copy.
    size_t begin = static_cast<size_t>(sheet->rawValue.data() - text.data());
    std::string escaped;
    xml::AppendEscaped(escaped, *to);
    edits.push_back({begin, begin + sheet->rawValue.size(), std::move(escaped)});
  }
  return edits;
}

}  // namespace quillet::engine::formats
