#include "automation/variant.h"

#include "automation/automation_error.h"

namespace quillet::automation {

Variant Variant::Null() { return Variant(VarType::Null, std::monostate{}); }
Variant Variant::I2(int16_t v) { return Variant(VarType::I2, int64_t{v}); }
Variant Variant::I4(int32_t v) { return Variant(VarType::I4, int64_t{v}); }
Variant Variant::Int(int32_t v) { return Variant(VarType::Int, int64_t{v}); }
Variant Variant::R8(double v) { return Variant(VarType::R8, v); }
Variant Variant::Currency(int64_t scaledBy10000) {
  return Variant(VarType::Currency, scaledBy10000);
}
Variant Variant::Date(double oleDate) { return Variant(VarType::Date, oleDate); }
Variant Variant::Text(std::u16string v) { return Variant(VarType::BStr, std::move(v)); }
Variant Variant::Bool(bool v) { return Variant(VarType::Bool, int64_t{v ? -1 : 0}); }
Variant Variant::Error(HResult scode) { return Variant(VarType::Error, int64_t{scode}); }
Variant Variant::Object(DispatchPtr v) { return Variant(VarType::Dispatch, std::move(v)); }
Variant Variant::Array(VariantArrayPtr v) {
  return Variant(VarType::ArrayOfVariant, std::move(v));
}
Variant Variant::Omitted() { return Error(kDispEParamNotFound); }

bool Variant::IsOmitted() const {
  return type_ == VarType::Error && errorValue() == kDispEParamNotFound;
}

int32_t Variant::intValue() const {
  if (auto p = std::get_if<int64_t>(&value_)) return static_cast<int32_t>(*p);
  return 0;
}
double Variant::realValue() const {
  if (auto p = std::get_if<double>(&value_)) return *p;
  return 0.0;
}
int64_t Variant::currencyValue() const {
  if (type_ != VarType::Currency) return 0;
  return std::get<int64_t>(value_);
}
bool Variant::boolValue() const { return type_ == VarType::Bool && intValue() != 0; }
HResult Variant::errorValue() const { return type_ == VarType::Error ? intValue() : 0; }

const std::u16string& Variant::text() const {
  static const std::u16string kEmpty;
  if (auto p = std::get_if<std::u16string>(&value_)) return *p;
  return kEmpty;
}
const DispatchPtr& Variant::object() const {
  static const DispatchPtr kNone;
  if (auto p = std::get_if<DispatchPtr>(&value_)) return *p;
  return kNone;
}
const VariantArrayPtr& Variant::array() const {
  static const VariantArrayPtr kNone;
  if (auto p = std::get_if<VariantArrayPtr>(&value_)) return *p;
  return kNone;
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

Variant& VariantArray::At(int32_t row, int32_t column) {
  if (row < rowLower_ || row > rowUpper() || column < columnLower_ || column > columnUpper())
    throw AutomationError(kDispEBadIndex, "array index out of bounds");
  return elements_[static_cast<size_t>(row - rowLower_) * columns_ + (column - columnLower_)];
}

const Variant& VariantArray::At(int32_t row, int32_t column) const {
  return const_cast<VariantArray*>(this)->At(row, column);
}

}  // namespace quillet::automation
