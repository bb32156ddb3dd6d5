// Parameter intake: kinds 0 to 3 fill the table, kind 4 the options; every call is
// traced in parameterText.
#include "component/boundary_text.h"
#include "component/quillet_component.h"

namespace quillet::component {

namespace {
// The third argument of SetParameter: which store, and which row of the table.
enum ParameterKind : int32_t { NewTable = 0, SameRow = 1, NextRow = 2, SameRowToo = 3, Option = 4 };
}  // namespace

bool QuilletComponent::SetParameter(const QuilletChar* name, const QuilletChar* value,
                                    int32_t kind) {
  try {
    if (executing) {
      // From a callback: the running command keeps the parameters it started with.
      if (!deletionDeferred) pendingParameters.push_back({FromHost(name), FromHost(value), kind});
      return true;
    }
    StoreParameter(FromHost(name), FromHost(value), kind);
    return true;
  } catch (...) {
    // Only memory exhaustion gets here: the parameter was not stored.
    return false;
  }
}

void QuilletComponent::StoreParameter(const table::WideText& wideName,
                                      const table::WideText& wideValue, int32_t kind) {
  const int rows = table.RowCount();
  const int lastRow = rows == 0 ? 0 : rows - 1;
  const std::string name = table::WideToNarrow(wideName);
  const std::string value = table::WideToNarrow(wideValue);
  switch (kind) {
    case NewTable:
      table.Clear();
      table.SetCellByName(name, 0, value, true);
      break;
    case SameRow:
    case SameRowToo:
      table.SetCellByName(name, lastRow, value, true);
      break;
    case NextRow:
      table.SetCellByName(name, lastRow + 1, value, true);
      break;
    case Option:
      options.SetValue(name, value, false);
      break;
    default:
      break;  // no store changes, but the call is still traced
  }
  parameterText += wideName;
  parameterText += u'=';
  parameterText += wideValue;
  parameterText += u';';
}

void QuilletComponent::StorePendingParameters() {
  std::vector<PendingParameter> pending;
  pending.swap(pendingParameters);
  for (const PendingParameter& p : pending) {
    try {
      StoreParameter(p.name, p.value, p.kind);
    } catch (...) {
      // Out of memory: this parameter is lost, as it would be when set directly.
    }
  }
}

bool QuilletComponent::SetParameterString(const QuilletChar* text) {
  try {
    parameterText = FromHost(text);
  } catch (...) {
    // Out of memory: the trace keeps its old text.
  }
  return false;
}

std::string QuilletComponent::ResolveParameter(const std::string& name) const {
  std::string value = options.ValueOf(name, 0, false);
  if (value.empty()) value = table.GetCellByName(name, 0);
  return value;
}

}  // namespace quillet::component
