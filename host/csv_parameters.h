// A UTF-8 CSV file turned into the cell parameters of a component's table: the header
// row names the columns; the first cell of the first data row has kind 0, the first
// cell of each later row kind 2, every other cell kind 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::host {

struct CellParameter {
  std::u16string name;
  std::u16string value;
  int32_t kind = 0;
};

// Records of RFC 4180 CSV (quoted fields, doubled quotes, line breaks inside quotes,
// CRLF or LF, an optional UTF-8 byte order mark). Empty lines are skipped.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// False with a reason when a data row has more cells than the header names.
bool TableParameters(const std::vector<std::vector<std::string>>& records,
                     std::vector<CellParameter>& parameters, std::string& error);

}  // namespace quillet::host
