#include "engine/object_model/invoke_args.h"

#include <cmath>

namespace quillet::engine::object_model {

using automation::AutomationError;
using automation::VarType;

void ThrowMemberNotFound() {
  throw AutomationError(automation::kDispEMemberNotFound, "Member not found");
}
void ThrowTypeMismatch() { throw AutomationError(automation::kDispETypeMismatch, "Type mismatch"); }
void ThrowBadParamCount() {
  throw AutomationError(automation::kDispEBadParamCount, "Invalid number of parameters");
}

void CheckArgCount(const Args& args, size_t min, size_t max) {
  if (args.size() < min || args.size() > max) ThrowBadParamCount();
}

void RequireKind(InvokeKind kind, InvokeKind expected) {
  if (kind != expected) ThrowMemberNotFound();
}

void RequireGetter(InvokeKind kind, const Args& args) {
  RequireKind(kind, InvokeKind::Get);
  CheckArgCount(args, 0, 0);
}

bool IsMissing(const Args& args, size_t index) {
  return index >= args.size() || args[index].IsOmitted();
}

int32_t IntArg(const Args& args, size_t index, int32_t def) {
  if (IsMissing(args, index)) return def;
  const Variant& v = args[index];
  int32_t out = 0;
  if (v.type() == VarType::Error || !v.ToInt32(out)) ThrowTypeMismatch();
  return out;
}

bool BoolArg(const Args& args, size_t index, bool def) {
  if (IsMissing(args, index)) return def;
  const Variant& v = args[index];
  if (v.type() == VarType::Bool) return v.boolValue();
  double d = 0;
  if (v.type() == VarType::Error || !v.ToDouble(d)) ThrowTypeMismatch();
  return d != 0;
}

std::u16string_view TextArg(const Args& args, size_t index) {
  if (index >= args.size() || args[index].type() != VarType::BStr) ThrowTypeMismatch();
  return args[index].text();
}

}  // namespace quillet::engine::object_model
