// OptionMap: a DataColumn of key=value cells, the component's named options.
#pragma once

#include <string>

#include "table/data_table.h"

namespace quillet::table {

class OptionMap : public DataColumn {
 public:
  std::string KeyOf(int row) const;
  int FindKey(const std::string& key, int start, bool caseSensitive) const;
  std::string ValueOf(const std::string& key, int start, bool caseSensitive) const;
  void SetValue(const std::string& key, const std::string& value, bool caseSensitive);

  // ValueOf(key, 0, false): how the jobs read their options.
  std::string Get(const std::string& key) const { return ValueOf(key, 0, false); }
};

}  // namespace quillet::table
