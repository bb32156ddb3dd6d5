#include "excel/excel_objects.h"

namespace quillet::excel {

using automation::InvokeKind;

void ExcelObject::AttachVariant(const Variant& value) {
  // Anything but an object reference leaves the wrapper empty.
  Attach(value.type() == automation::VarType::Dispatch ? value.object() : DispatchPtr());
}

bool ExcelObject::Get(DispId member, Variant& result, automation::Arguments args) const {
  if (!object_) return false;
  result = object_->Invoke(member, InvokeKind::Get, args);
  return true;
}

bool ExcelObject::Put(DispId member, Variant value, automation::Arguments indexArgs) const {
  if (!object_) return false;
  // The assigned value travels last, after any index arguments.
  if (indexArgs.empty()) {
    object_->Invoke(member, InvokeKind::Put, automation::Arguments(&value, 1));
    return true;
  }
  std::vector<Variant> args(indexArgs.begin(), indexArgs.end());
  args.push_back(std::move(value));
  object_->Invoke(member, InvokeKind::Put, args);
  return true;
}

bool ExcelObject::Call(DispId member, automation::Arguments args, Variant* result) const {
  if (!object_) return false;
  Variant value = object_->Invoke(member, InvokeKind::Call, args);
  if (result) *result = std::move(value);
  return true;
}

}  // namespace quillet::excel
