// IFS, XOR, SWITCH and the information functions ISLOGICAL, ISERR, NA, N, T, TYPE.
#include "engine/formula/function_support.h"

namespace quillet::engine::formula {

namespace {

// A condition as IF takes it: errors pass on, texts are #VALUE!.
bool Condition(FunctionCall& call, size_t i, bool& out, Value& error) {
  const Value& c = call.arg(i);
  if (c.IsError()) {
    error = c;
    return false;
  }
  if (c.IsText()) {
    error = Err(ErrorCode::Value);
    return false;
  }
  return call.boolean(i, out, error);
}

Value Ifs(FunctionCall& call) {
  if (call.count() % 2 != 0) return Err(ErrorCode::NA);
  for (size_t i = 0; i + 1 < call.count(); i += 2) {
    bool holds;
    Value error;
    if (!Condition(call, i, holds, error)) return error;
    if (holds) return call.missing(i + 1) ? Value::Number(0) : call.arg(i + 1);
  }
  return Err(ErrorCode::NA);
}

// TRUE when an odd number of the arguments are TRUE (AND's rules for what counts).
Value Xor(FunctionCall& call) {
  LogicalCount count;
  if (!CountLogicals(call, count)) return count.error;
  if (count.total == 0) return Err(ErrorCode::Value);
  return Value::Bool(count.trues % 2 == 1);
}

bool SameKindEqual(const Value& a, const Value& b) {
  auto kind = [](const Value& v) { return v.IsEmpty() ? Value::Type::Number : v.type(); };
  return kind(a) == kind(b) && CompareValues(a, b) == 0;
}

Value Switch(FunctionCall& call) {
  const Value& subject = call.arg(0);
  if (subject.IsError()) return subject;
  size_t pairs = (call.count() - 1) / 2;
  for (size_t k = 0; k < pairs; ++k) {
    const Value& candidate = call.arg(1 + 2 * k);
    if (candidate.IsError()) return candidate;
    if (SameKindEqual(subject, candidate)) return call.missing(2 + 2 * k) ? Value::Number(0) : call.arg(2 + 2 * k);
  }
  if ((call.count() - 1) % 2 == 1) return call.missing(call.count() - 1) ? Value::Number(0) : call.arg(call.count() - 1);
  return Err(ErrorCode::NA);
}

Value IsLogical(FunctionCall& call) { return Value::Bool(call.arg(0).IsBool()); }
Value IsErr(FunctionCall& call) {
  const Value& v = call.arg(0);
  return Value::Bool(v.IsError() && v.error() != ErrorCode::NA);
}
Value Na(FunctionCall&) { return Err(ErrorCode::NA); }

Value N(FunctionCall& call) {
  const Value& v = call.arg(0);
  if (v.IsNumber() || v.IsError()) return v;
  if (v.IsBool()) return Value::Number(v.boolean() ? 1 : 0);
  return Value::Number(0);
}

Value T(FunctionCall& call) {
  const Value& v = call.arg(0);
  if (v.IsText() || v.IsError()) return v;
  return Value::Text(u"");
}

// 1 number (and empty), 2 text, 4 boolean, 16 error, 64 array.
Value Type(FunctionCall& call) {
  Value v = call.arg(0);
  if (v.IsArray()) return Value::Number(64);
  if (v.IsRef()) {
    const AreaList& areas = v.areas();
    if (areas.size() == 1 && !areas[0].single() && call.frame().array) return Value::Number(64);
    v = call.evaluator().Narrow(v, call.frame());
  }
  switch (v.type()) {
    case Value::Type::Text: return Value::Number(2);
    case Value::Type::Boolean: return Value::Number(4);
    case Value::Type::Error: return Value::Number(16);
    case Value::Type::Array: return Value::Number(64);
    default: return Value::Number(1);
  }
}

}  // namespace

const std::vector<FunctionSpec>& MoreLogicalFunctions() {
  static const std::vector<FunctionSpec> list = {
      {u"IFS", 2, 254, "|VR", Ifs, kLazy | kRefResult | kFuture},
      {u"XOR", 1, kManyArgs, "R", Xor, kFuture},
      {u"SWITCH", 3, 254, "V|VR", Switch, kLazy | kRefResult | kFuture},
      {u"ISLOGICAL", 1, 1, "V", IsLogical},
      {u"ISERR", 1, 1, "V", IsErr},
      {u"NA", 0, 0, "V", Na},
      {u"N", 1, 1, "V", N},
      {u"T", 1, 1, "V", T},
      {u"TYPE", 1, 1, "R", Type},
  };
  return list;
}

}  // namespace quillet::engine::formula
