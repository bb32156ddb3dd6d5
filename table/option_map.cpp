#include "table/option_map.h"

#include "automation/ascii_case.h"

namespace quillet::table {

std::string OptionMap::KeyOf(int row) const {
  if (row < 0 || row >= CellCount()) return std::string();
  const std::string& cell = cells()[static_cast<size_t>(row)];
  const size_t eq = cell.find('=');
  return eq == std::string::npos ? cell : cell.substr(0, eq);
}

int OptionMap::FindKey(const std::string& key, int start, bool caseSensitive) const {
  if (start < 0) start = 0;
  for (int r = start; r < CellCount(); ++r) {
    const std::string k = KeyOf(r);
    if (caseSensitive ? k == key : automation::EqualsIgnoreAsciiCase(k, key)) return r;
  }
  return -1;
}

std::string OptionMap::ValueOf(const std::string& key, int start, bool caseSensitive) const {
  const int r = FindKey(key, start, caseSensitive);
  if (r == -1) return std::string();
  const std::string& cell = cells()[static_cast<size_t>(r)];
  const size_t eq = cell.find('=');
  // A cell without '=' has no value.
  return eq == std::string::npos ? std::string() : cell.substr(eq + 1);
}

void OptionMap::SetValue(const std::string& key, const std::string& value, bool caseSensitive) {
  const int r = FindKey(key, 0, caseSensitive);
  std::string entry = key + "=" + value;
  if (r == -1)
    Append(entry);
  else
    cells()[static_cast<size_t>(r)] = std::move(entry);
}

}  // namespace quillet::table
