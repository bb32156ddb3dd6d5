#include "engine/formula/function_table.h"

#include <unordered_map>

namespace quillet::engine::formula {

namespace {

struct Table {
  std::vector<FunctionSpec> all;
  std::unordered_map<std::u16string, int32_t> byName;

  Table() {
    for (const auto* family : {&MathFunctions(), &LogicalFunctions(), &LookupFunctions(),
                               &TextFunctions(), &DateFunctions(), &InfoFunctions(),
                               &StatisticalFunctions(), &MoreMathFunctions(), &MoreLogicalFunctions(),
                               &MoreTextFunctions(), &MoreDateFunctions(), &ReferenceFunctions()})
      for (const auto& spec : *family) {
        byName.emplace(spec.name, static_cast<int32_t>(all.size()));
        all.push_back(spec);
      }
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

int32_t FindFunction(const std::u16string& raw) {
  std::u16string name = FoldCase(raw);
  for (const char16_t* prefix : {u"_XLFN.", u"_XLWS."})
    if (name.compare(0, 6, prefix) == 0) name.erase(0, 6);
  if (name.compare(0, 6, u"_XLWS.") == 0) name.erase(0, 6);
  const auto& table = TheTable();
  auto it = table.byName.find(name);
  return it == table.byName.end() ? -1 : it->second;
}

const FunctionSpec& FunctionAt(int32_t index) { return TheTable().all[static_cast<size_t>(index)]; }

const std::vector<FunctionSpec>& AllFunctions() { return TheTable().all; }

}  // namespace quillet::engine::formula
