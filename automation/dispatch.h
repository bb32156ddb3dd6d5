// Late-bound invocation by DISPID: the only way excel/ reaches a spreadsheet
// application. On Linux the embedded engine implements it; on Windows an adapter over a
// real IDispatch* does.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "automation/automation_error.h"
#include "automation/variant.h"

namespace quillet::automation {

// The arguments of one Invoke, first argument first: a view of Variants that the caller
// keeps for the length of the call (a braced list, a vector or an array), so that a call
// copies and allocates nothing for them. Only ever a parameter: a braced list lives until
// the end of the call it is written in.
class Arguments {
 public:
  Arguments() = default;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"  // the list outlives the call: see above
#endif
  Arguments(std::initializer_list<Variant> list) : data_(list.begin()), size_(list.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  Arguments(const std::vector<Variant>& values) : data_(values.data()), size_(values.size()) {}
  Arguments(const Variant* data, size_t size) : data_(data), size_(size) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Variant& operator[](size_t i) const { return data_[i]; }
  const Variant& back() const { return data_[size_ - 1]; }
  const Variant* begin() const { return data_; }
  const Variant* end() const { return data_ + size_; }

 private:
  const Variant* data_ = nullptr;
  size_t size_ = 0;
};

enum class InvokeKind {
  Get,   // property get (DISPATCH_PROPERTYGET)
  Put,   // property put (DISPATCH_PROPERTYPUT); the last argument is the value assigned
  Call,  // method call (DISPATCH_METHOD)
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // Invokes a member. Arguments come in their natural order (first argument first);
  // an omitted optional argument is Variant::Omitted() or simply absent at the end.
  // A failure throws AutomationError: DISP_E_MEMBERNOTFOUND for an unknown DISPID or
  // kind, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH, or DISP_E_EXCEPTION with the
  // object's own scode (0x800A03EC for Excel's errors).
  virtual Variant Invoke(DispId member, InvokeKind kind, Arguments args) = 0;
};

}  // namespace quillet::automation
