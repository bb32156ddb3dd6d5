// IF, IFERROR, IFNA, AND, OR, NOT, TRUE, FALSE.
#include "engine/formula/function_support.h"

namespace quillet::engine::formula {

namespace {

Value If(FunctionCall& call) {
  const Value& c = call.arg(0);
  bool condition;
  Value error;
  if (c.IsError()) return c;
  if (c.IsText()) return Err(ErrorCode::Value);
  if (!call.boolean(0, condition, error)) return error;
  if (condition) return call.missing(1) ? (call.count() > 1 ? Value::Number(0) : Value::Bool(true)) : call.arg(1);
  if (call.count() < 3) return Value::Bool(false);
  return call.missing(2) ? Value::Number(0) : call.arg(2);
}

Value IfError(FunctionCall& call) {
  const Value& v = call.arg(0);
  if (v.IsError()) return call.missing(1) ? Value::Number(0) : call.arg(1);
  if (v.IsMissing()) return Value::Number(0);
  return v;
}

Value IfNa(FunctionCall& call) {
  const Value& v = call.arg(0);
  if (v.IsError() && v.error() == ErrorCode::NA) return call.missing(1) ? Value::Number(0) : call.arg(1);
  if (v.IsMissing()) return Value::Number(0);
  return v;
}

// AND and OR: booleans and numbers count, texts and empty cells in references do not; a
// text given directly is #VALUE!; with nothing to count the result is #VALUE!.
Value AndOr(FunctionCall& call, bool isAnd) {
  LogicalCount count;
  if (!CountLogicals(call, count)) return count.error;
  if (count.total == 0) return Err(ErrorCode::Value);
  return Value::Bool(isAnd ? count.trues == count.total : count.trues > 0);
}
Value And(FunctionCall& call) { return AndOr(call, true); }
Value Or(FunctionCall& call) { return AndOr(call, false); }

Value Not(FunctionCall& call) {
  bool b;
  Value error;
  if (call.arg(0).IsText()) {
    ErrorCode e;
    if (!ToBool(call.arg(0), b, e)) return Err(ErrorCode::Value);
    return Value::Bool(!b);
  }
  if (!call.boolean(0, b, error)) return error;
  return Value::Bool(!b);
}

Value True(FunctionCall&) { return Value::Bool(true); }
Value False(FunctionCall&) { return Value::Bool(false); }

}  // namespace

const std::vector<FunctionSpec>& LogicalFunctions() {
  static const std::vector<FunctionSpec> list = {
      {u"IF", 1, 3, "VRR", If, kLazy | kRefResult},
      {u"IFERROR", 2, 2, "VR", IfError, kLazy | kRefResult},
      {u"IFNA", 2, 2, "VR", IfNa, kLazy | kRefResult | kFuture},
      {u"AND", 1, kManyArgs, "R", And},
      {u"OR", 1, kManyArgs, "R", Or},
      {u"NOT", 1, 1, "V", Not},
      {u"TRUE", 0, 0, "V", True},
      {u"FALSE", 0, 0, "V", False},
  };
  return list;
}

bool CountLogicals(FunctionCall& call, LogicalCount& count) {
  for (size_t i = 0; i < call.count(); ++i) {
    if (call.missing(i)) {  // an omitted argument counts as FALSE
      ++count.total;
      continue;
    }
    bool stop = false;
    call.evaluator().ForEachValue(call.arg(i), [&](const Value& v, bool fromReference) {
      if (v.IsError()) { count.error = v; stop = true; return false; }
      bool b;
      if (v.IsNumber() || v.IsBool()) {
        b = v.number() != 0;
      } else if (v.IsText() && !fromReference) {
        ErrorCode e;
        if (!ToBool(v, b, e)) { count.error = Err(ErrorCode::Value); stop = true; return false; }
      } else {
        return true;
      }
      ++count.total;
      if (b) ++count.trues;
      return true;
    });
    if (stop) return false;
  }
  return true;
}

}  // namespace quillet::engine::formula
