#include "differential/differential_support.h"

#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

namespace quillet::testing {

namespace {

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  return std::atoi(value);
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return out;
}

}  // namespace

int BookCount() { return EnvInt("QUILLET_DIFF_BOOKS", 6); }
int BookSeed() { return EnvInt("QUILLET_DIFF_SEED", 1); }

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<ExpectedBook> MakeBooks(const std::string& folder, int seed, int count) {
  const std::string script = SourceDir() + "/tests/fixtures/differential_workbooks.py";
  if (RunCommand(Python() + " '" + script + "' make '" + folder + "' " + std::to_string(seed) +
                 " " + std::to_string(count)) != 0)
    return {};
  std::vector<ExpectedBook> books;
  for (int i = 0; i < 2 * count; ++i) {
    const std::string stem = folder + "/book_" + std::to_string(i);
    ExpectedBook book;
    book.path = stem + ".xlsx";
    std::istringstream lines(ReadFile(stem + ".expect"));
    std::string line;
    while (std::getline(lines, line)) {
      const auto parts = Split(line, '\t');
      if (parts.empty()) continue;
      if (parts[0] == "sheet" && parts.size() == 2) {
        book.sheets.push_back(ExpectedSheet{Unescape(parts[1]), {}, {}});
      } else if (parts[0] == "value" && parts.size() == 4 && !book.sheets.empty()) {
        book.sheets.back().values.push_back(parts[1] + "\t" + parts[2] + "\t" + parts[3]);
      } else if (parts[0] == "lookup" && parts.size() == 7 && !book.sheets.empty()) {
        book.sheets.back().lookups.push_back(ExpectedLookup{
            Unescape(parts[1]), parts[2], parts[3], std::atoi(parts[4].c_str()),
            Unescape(parts[5]), Unescape(parts[6])});
      } else {
        return {};  // a line the script does not write
      }
    }
    books.push_back(std::move(book));
  }
  return books;
}

}  // namespace quillet::testing
