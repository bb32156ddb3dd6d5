// Wrappers of Excel's objects: a Dispatch reference or none. Attaching releases the
// previous object, copying adds a reference, destruction releases. A member invoked on
// a wrapper that holds no object does nothing and leaves the result untouched.
#pragma once

#include <vector>

#include "automation/dispatch.h"

namespace quillet::excel {

using automation::DispatchPtr;
using automation::DispId;
using automation::Variant;

class ExcelObject {
 public:
  ExcelObject() = default;
  explicit ExcelObject(DispatchPtr object) : object_(std::move(object)) {}

  bool IsEmpty() const { return !object_; }
  const DispatchPtr& object() const { return object_; }
  void Attach(DispatchPtr object) { object_ = std::move(object); }
  // Attaches the object a Variant holds (VT_DISPATCH); anything else leaves it empty.
  void AttachVariant(const Variant& value);
  void Release() { object_.reset(); }

  // Each returns false, leaving result untouched, when the wrapper is empty.
  bool Get(DispId member, Variant& result, automation::Arguments args = {}) const;
  bool Put(DispId member, Variant value, automation::Arguments indexArgs = {}) const;
  bool Call(DispId member, automation::Arguments args, Variant* result = nullptr) const;

 private:
  DispatchPtr object_;
};

class ExcelApplication : public ExcelObject {};
class ExcelWorkbooks : public ExcelObject {};
class ExcelWorkbook : public ExcelObject {};
class ExcelWorksheets : public ExcelObject {};
class ExcelWorksheet : public ExcelObject {};
class ExcelRange : public ExcelObject {};

// VT_ERROR / DISP_E_PARAMNOTFOUND: the value of an omitted optional argument.
struct OmittedArgument {
  Variant value = Variant::Omitted();
  void Clear() { value = Variant(); }
};

}  // namespace quillet::excel
