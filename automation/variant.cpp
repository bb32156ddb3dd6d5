#include "automation/variant.h"

#include <atomic>
#include <new>

#include "automation/automation_error.h"

namespace quillet::automation {

// One reference to an object, shared by a Variant and its copies.
struct ObjectHolder {
  std::atomic<uint32_t> holders{1};
  DispatchPtr object;
};

namespace {

bool HoldsInteger(VarType type) {
  switch (type) {
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::Currency:
    case VarType::Bool:
    case VarType::Error:
      return true;
    default:
      return false;
  }
}
bool HoldsReal(VarType type) { return type == VarType::R8 || type == VarType::Date; }
}  // namespace

void Variant::ShareAgain() {
  switch (type_) {
    case VarType::BStr:
      if (value_.text) HoldText(value_.text);
      break;
    case VarType::Dispatch:
      value_.object->holders.fetch_add(1, std::memory_order_relaxed);
      break;
    case VarType::ArrayOfVariant:
      value_.array = new VariantArrayPtr(*value_.array);
      break;
    default:
      break;
  }
}

void Variant::Release() noexcept {
  switch (type_) {
    case VarType::BStr:
      if (value_.text) LeaveText(value_.text);
      break;
    case VarType::Dispatch:
      if (value_.object->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete value_.object;
      break;
    case VarType::ArrayOfVariant:
      delete value_.array;
      break;
    default:
      break;
  }
  type_ = VarType::Empty;
  value_.integer = 0;
}

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}
Variant Variant::I2(int16_t v) { return Integer(VarType::I2, v); }
Variant Variant::I4(int32_t v) { return Integer(VarType::I4, v); }
Variant Variant::Int(int32_t v) { return Integer(VarType::Int, v); }
Variant Variant::R8(double v) { return Real(VarType::R8, v); }
Variant Variant::Currency(int64_t scaledBy10000) { return Integer(VarType::Currency, scaledBy10000); }
Variant Variant::Date(double oleDate) { return Real(VarType::Date, oleDate); }
Variant Variant::Text(std::u16string_view v) {
  Variant out;
  out.type_ = VarType::BStr;
  if (!v.empty()) out.value_.text = NewText(v);
  return out;
}
Variant Variant::AsciiText(std::string_view ascii) {
  Variant out;
  out.type_ = VarType::BStr;
  if (!ascii.empty()) out.value_.text = NewAsciiText(ascii);
  return out;
}
Variant Variant::Text(TextRef v) {
  Variant out;
  out.type_ = VarType::BStr;
  out.value_.text = v.entry();
  if (out.value_.text) HoldText(out.value_.text);
  return out;
}
Variant Variant::Bool(bool v) { return Integer(VarType::Bool, v ? -1 : 0); }
Variant Variant::Error(HResult scode) { return Integer(VarType::Error, scode); }
Variant Variant::Object(DispatchPtr v) {
  Variant out;
  out.value_.object = new ObjectHolder;
  out.value_.object->object = std::move(v);
  out.type_ = VarType::Dispatch;
  return out;
}
Variant Variant::Array(VariantArrayPtr v) {
  Variant out;
  out.value_.array = new VariantArrayPtr(std::move(v));
  out.type_ = VarType::ArrayOfVariant;
  return out;
}
Variant Variant::Omitted() { return Error(kDispEParamNotFound); }

Variant Variant::Integer(VarType type, int64_t v) {
  Variant out;
  out.type_ = type;
  out.value_.integer = v;
  return out;
}
Variant Variant::Real(VarType type, double v) {
  Variant out;
  out.type_ = type;
  out.value_.real = v;
  return out;
}

bool Variant::IsOmitted() const {
  return type_ == VarType::Error && errorValue() == kDispEParamNotFound;
}

int32_t Variant::intValue() const {
  return HoldsInteger(type_) ? static_cast<int32_t>(value_.integer) : 0;
}
double Variant::realValue() const { return HoldsReal(type_) ? value_.real : 0.0; }
int64_t Variant::currencyValue() const { return type_ == VarType::Currency ? value_.integer : 0; }
bool Variant::boolValue() const { return type_ == VarType::Bool && intValue() != 0; }
HResult Variant::errorValue() const { return type_ == VarType::Error ? intValue() : 0; }

const DispatchPtr& Variant::object() const {
  static const DispatchPtr kNone;
  return type_ == VarType::Dispatch ? value_.object->object : kNone;
}
const VariantArrayPtr& Variant::array() const {
  static const VariantArrayPtr kNone;
  return type_ == VarType::ArrayOfVariant ? *value_.array : kNone;
}

bool Variant::ToInt32(int32_t& out) const {
  switch (type_) {
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::Bool:
      out = intValue();
      return true;
    case VarType::R8:
    case VarType::Date: {
      double d = realValue();
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
      out = static_cast<int32_t>(d < 0 ? d - 0.5 : d + 0.5);
      return true;
    }
    case VarType::Currency: {
      int64_t c = currencyValue();
      int64_t whole = (c >= 0 ? c + 5000 : c - 5000) / 10000;
      if (whole < INT32_MIN || whole > INT32_MAX) return false;
      out = static_cast<int32_t>(whole);
      return true;
    }
    default:
      return false;
  }
}

bool Variant::ToDouble(double& out) const {
  switch (type_) {
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::Bool:
      out = intValue();
      return true;
    case VarType::R8:
    case VarType::Date:
      out = realValue();
      return true;
    case VarType::Currency:
      out = static_cast<double>(currencyValue()) / 10000.0;
      return true;
    default:
      return false;
  }
}

VariantArray::VariantArray(int32_t rows, int32_t columns, int32_t rowLower, int32_t columnLower)
    : rows_(rows < 0 ? 0 : rows),
      columns_(columns < 0 ? 0 : columns),
      rowLower_(rowLower),
      columnLower_(columnLower),
      elements_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_)) {}

VariantArray::VariantArray(int32_t rows, int32_t columns, Unmade)
    : rows_(rows < 0 ? 0 : rows),
      columns_(columns < 0 ? 0 : columns),
      rowLower_(1),
      columnLower_(1),
      elements_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_),
                ElementAllocator<Variant>(true)) {}

void VariantArray::MakeEmpty(size_t from, size_t to) noexcept {
  for (Variant* element = elements_.data() + from; element != elements_.data() + to; ++element)
    ::new (static_cast<void*>(element)) Variant();
}

Variant& VariantArray::At(int32_t row, int32_t column) {
  if (row < rowLower_ || row > rowUpper() || column < columnLower_ || column > columnUpper())
    throw AutomationError(kDispEBadIndex, "array index out of bounds");
  return elements_[static_cast<size_t>(row - rowLower_) * columns_ + (column - columnLower_)];
}

const Variant& VariantArray::At(int32_t row, int32_t column) const {
  return const_cast<VariantArray*>(this)->At(row, column);
}

}  // namespace quillet::automation
