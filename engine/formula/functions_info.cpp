// ISBLANK, ISNUMBER, ISTEXT, ISERROR, ISNA.
#include "engine/formula/function_support.h"

namespace quillet::engine::formula {

namespace {

Value IsBlank(FunctionCall& call) { return Value::Bool(call.arg(0).IsEmpty()); }
Value IsNumber(FunctionCall& call) { return Value::Bool(call.arg(0).IsNumber()); }
Value IsText(FunctionCall& call) { return Value::Bool(call.arg(0).IsText()); }
Value IsError(FunctionCall& call) { return Value::Bool(call.arg(0).IsError()); }
Value IsNa(FunctionCall& call) {
  const Value& v = call.arg(0);
  return Value::Bool(v.IsError() && v.error() == ErrorCode::NA);
}

}  // namespace

const std::vector<FunctionSpec>& InfoFunctions() {
  static const std::vector<FunctionSpec> list = {
      {u"ISBLANK", 1, 1, "V", IsBlank},
      {u"ISNUMBER", 1, 1, "V", IsNumber},
      {u"ISTEXT", 1, 1, "V", IsText},
      {u"ISERROR", 1, 1, "V", IsError},
      {u"ISNA", 1, 1, "V", IsNa},
  };
  return list;
}

}  // namespace quillet::engine::formula
