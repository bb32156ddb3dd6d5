// Random workbooks written by openpyxl and saved again by LibreOffice, with what
// openpyxl reads back from them, as the texts a host receives.
#pragma once

#include <string>
#include <vector>

namespace quillet::testing {

// One lookup of a key in a sheet and what Excel's Find order gives for it.
struct ExpectedLookup {
  std::string key, keyColumn, valueColumn;
  int row = 0;  // 0: the key is not found
  std::string keyText, valueText;  // valueText "?": not a text cell, not compared
};

struct ExpectedSheet {
  std::string name;
  std::vector<std::string> values;  // "header<TAB>text<TAB>position", in delivery order
  std::vector<ExpectedLookup> lookups;
};

struct ExpectedBook {
  std::string path;
  std::vector<ExpectedSheet> sheets;
};

// The number of books and the seed: QUILLET_DIFF_BOOKS and QUILLET_DIFF_SEED when set
// (to run many more locally), else the small fixed set of the suite.
int BookCount();
int BookSeed();

// Runs tests/fixtures/differential_workbooks.py into folder: count books saved by
// LibreOffice, then count written by openpyxl alone. Empty on failure.
std::vector<ExpectedBook> MakeBooks(const std::string& folder, int seed, int count);

// Tabs, line breaks and backslashes escaped as the script does.
std::string Escape(const std::string& text);

}  // namespace quillet::testing
