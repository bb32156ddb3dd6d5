#include "excel/excel_objects.h"

namespace quillet::excel {

using automation::InvokeKind;

void ExcelObject::AttachVariant(const Variant& value) {
  // Anything but an object reference leaves the wrapper empty.
  Attach(value.type() == automation::VarType::Dispatch ? value.object() : DispatchPtr());
}

bool ExcelObject::Get(DispId member, Variant& result, std::vector<Variant> args) const {
  if (!object_) return false;
  result = object_->Invoke(member, InvokeKind::Get, std::move(args));
  return true;
}

bool ExcelObject::Put(DispId member, Variant value, std::vector<Variant> indexArgs) const {
  if (!object_) return false;
  // The assigned value travels last, after any index arguments.
  indexArgs.push_back(std::move(value));
  object_->Invoke(member, InvokeKind::Put, std::move(indexArgs));
  return true;
}

bool ExcelObject::Call(DispId member, std::vector<Variant> args, Variant* result) const {
  if (!object_) return false;
  Variant value = object_->Invoke(member, InvokeKind::Call, std::move(args));
  if (result) *result = std::move(value);
  return true;
}

}  // namespace quillet::excel
