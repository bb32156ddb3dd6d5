#include "platform/win32/variant_conversion.h"

#include <cstring>
#include <memory>
#include <new>

#include "automation/automation_error.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform/win32/dispatch_bridge.h"

namespace quillet::platform::win32 {

using automation::AutomationError;
using automation::Variant;
using automation::VariantArray;
using automation::VarType;

namespace {

BSTR AllocBStr(std::u16string_view text) {
  if (text.size() > 0x3FFFFFFFu) throw std::bad_alloc();
  BSTR out = SysAllocStringLen(reinterpret_cast<const wchar_t*>(text.data()),
                               static_cast<UINT>(text.size()));
  if (!out) throw std::bad_alloc();
  return out;
}

IDispatch* DispatchOf(const automation::DispatchPtr& object) {
  if (!object) return nullptr;
  if (auto adapter = dynamic_cast<DispatchAdapter*>(object.get())) {
    adapter->object()->AddRef();
    return adapter->object();
  }
  return ExposeDispatch(object);
}

// Releases a SAFEARRAY unless ownership was handed on.
struct SafeArrayHolder {
  SAFEARRAY* array;
  ~SafeArrayHolder() {
    if (array) SafeArrayDestroy(array);
  }
};

SAFEARRAY* ToSafeArray(const automation::VariantArrayPtr& source) {
  const int32_t rows = source ? source->rows() : 0;
  const int32_t columns = source ? source->columns() : 0;
  // Bounds in natural order (rows first); the array stores them reversed itself.
  SAFEARRAYBOUND bounds[2];
  bounds[0].cElements = static_cast<ULONG>(rows);
  bounds[0].lLbound = source ? source->rowLower() : 1;
  bounds[1].cElements = static_cast<ULONG>(columns);
  bounds[1].lLbound = source ? source->columnLower() : 1;
  SafeArrayHolder holder{SafeArrayCreate(VT_VARIANT, 2, bounds)};
  if (!holder.array) throw std::bad_alloc();
  if (rows > 0 && columns > 0) {
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(holder.array, &raw))) throw std::bad_alloc();
    VARIANT* cells = static_cast<VARIANT*>(raw);
    const auto& elements = source->elements();  // row-major
    try {
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
          // Column-major memory: the first index runs fastest.
          ToVariant(elements[static_cast<size_t>(r) * columns + c],
                    cells[static_cast<size_t>(c) * rows + r]);
    } catch (...) {
      SafeArrayUnaccessData(holder.array);
      throw;
    }
    SafeArrayUnaccessData(holder.array);
  }
  SAFEARRAY* out = holder.array;
  holder.array = nullptr;
  return out;
}

Variant FromSafeArray(SAFEARRAY* array, VARTYPE elementType, ObjectSide side) {
  if (!array) return Variant::Array(std::make_shared<VariantArray>(0, 0));
  const UINT dims = SafeArrayGetDim(array);
  if (dims != 1 && dims != 2) throw AutomationError(automation::kDispEBadVarType);
  // Elements other than VARIANTs are read through a VARIANT of their type, so they
  // must fit its 8-byte value field.
  if (elementType != VT_VARIANT &&
      (elementType == VT_DECIMAL || elementType == VT_RECORD ||
       SafeArrayGetElemsize(array) > sizeof(LONGLONG)))
    throw AutomationError(automation::kDispEBadVarType);

  LONG rowLower = 1, rowUpper = 0, columnLower = 1, columnUpper = 0;
  if (dims == 2) {
    SafeArrayGetLBound(array, 1, &rowLower);
    SafeArrayGetUBound(array, 1, &rowUpper);
    SafeArrayGetLBound(array, 2, &columnLower);
    SafeArrayGetUBound(array, 2, &columnUpper);
  } else {  // a list becomes a single row
    rowUpper = 1;
    SafeArrayGetLBound(array, 1, &columnLower);
    SafeArrayGetUBound(array, 1, &columnUpper);
  }
  const int32_t rows = rowUpper >= rowLower ? rowUpper - rowLower + 1 : 0;
  const int32_t columns = columnUpper >= columnLower ? columnUpper - columnLower + 1 : 0;
  auto result = std::make_shared<VariantArray>(rows, columns, rowLower, columnLower);
  if (rows == 0 || columns == 0) return Variant::Array(result);

  void* raw = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &raw);
  if (FAILED(hr)) throw AutomationError(hr);
  const size_t elementSize = SafeArrayGetElemsize(array);
  const char* bytes = static_cast<const char*>(raw);
  auto& elements = result->elements();
  try {
    for (int32_t c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rows; ++r) {
        const char* cell = bytes + (static_cast<size_t>(c) * rows + r) * elementSize;
        Variant& target = elements[static_cast<size_t>(r) * columns + c];
        if (elementType == VT_VARIANT) {
          target = FromVariant(*reinterpret_cast<const VARIANT*>(cell), side);
        } else {
          // A borrowed view of the element as a VARIANT of its type.
          VARIANT view;
          VariantInit(&view);
          V_VT(&view) = elementType;
          std::memcpy(&view.llVal, cell, elementSize);
          target = FromVariant(view, side);
        }
      }
  } catch (...) {
    SafeArrayUnaccessData(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  return Variant::Array(result);
}

Variant FromDispatch(IDispatch* object, ObjectSide side) {
  if (!object) return Variant::Object(nullptr);
  if (side == ObjectSide::Callee) {
    if (automation::DispatchPtr own = ExposedTarget(object)) return Variant::Object(own);
  }
  object->AddRef();
  return Variant::Object(std::make_shared<DispatchAdapter>(object));
}

// Kinds without a Variant of their own, coerced by oleaut32 to one that has.
Variant FromOtherKind(const VARIANT& value, ObjectSide side) {
  VARTYPE target = VT_R8;
  switch (V_VT(&value)) {
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
      target = VT_I4;
      break;
    case VT_UNKNOWN: {
      IDispatch* object = nullptr;
      if (!V_UNKNOWN(&value)) return Variant::Object(nullptr);
      if (FAILED(V_UNKNOWN(&value)->QueryInterface(IID_IDispatch,
                                                   reinterpret_cast<void**>(&object))))
        throw AutomationError(automation::kDispEBadVarType);
      Variant result = FromDispatch(object, side);
      object->Release();
      return result;
    }
    default:
      break;
  }
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, target)))
    throw AutomationError(automation::kDispEBadVarType);
  Variant result = target == VT_I4 ? Variant::I4(V_I4(&converted)) : Variant::R8(V_R8(&converted));
  VariantClear(&converted);
  return result;
}

}  // namespace

void ToVariant(const Variant& value, VARIANT& out) {
  switch (value.type()) {
    case VarType::Empty:
      V_VT(&out) = VT_EMPTY;
      return;
    case VarType::Null:
      V_VT(&out) = VT_NULL;
      return;
    case VarType::I2:
      V_VT(&out) = VT_I2;
      V_I2(&out) = static_cast<SHORT>(value.intValue());
      return;
    case VarType::I4:
      V_VT(&out) = VT_I4;
      V_I4(&out) = value.intValue();
      return;
    case VarType::Int:
      V_VT(&out) = VT_INT;
      V_INT(&out) = value.intValue();
      return;
    case VarType::R8:
      V_VT(&out) = VT_R8;
      V_R8(&out) = value.realValue();
      return;
    case VarType::Currency:
      V_VT(&out) = VT_CY;
      V_CY(&out).int64 = value.currencyValue();
      return;
    case VarType::Date:
      V_VT(&out) = VT_DATE;
      V_DATE(&out) = value.realValue();
      return;
    case VarType::BStr:
      V_BSTR(&out) = AllocBStr(value.text());
      V_VT(&out) = VT_BSTR;
      return;
    case VarType::Dispatch:
      V_DISPATCH(&out) = DispatchOf(value.object());
      V_VT(&out) = VT_DISPATCH;
      return;
    case VarType::Error:
      V_VT(&out) = VT_ERROR;
      V_ERROR(&out) = value.errorValue();
      return;
    case VarType::Bool:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = value.boolValue() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::ArrayOfVariant:
      V_ARRAY(&out) = ToSafeArray(value.array());
      V_VT(&out) = VT_ARRAY | VT_VARIANT;
      return;
  }
  V_VT(&out) = VT_EMPTY;
}

Variant FromVariant(const VARIANT& value, ObjectSide side) {
  const VARTYPE type = V_VT(&value);
  if (type & VT_BYREF) {
    if (!V_BYREF(&value)) throw AutomationError(automation::kDispEBadVarType);
    if (type == (VT_BYREF | VT_VARIANT)) return FromVariant(*V_VARIANTREF(&value), side);
    if (type & VT_ARRAY)
      return FromSafeArray(*V_ARRAYREF(&value), type & VT_TYPEMASK, side);
    VARIANT direct;
    VariantInit(&direct);
    HRESULT hr = VariantCopyInd(&direct, const_cast<VARIANT*>(&value));
    if (FAILED(hr)) throw AutomationError(hr);
    try {
      Variant result = FromVariant(direct, side);
      VariantClear(&direct);
      return result;
    } catch (...) {
      VariantClear(&direct);
      throw;
    }
  }
  if (type & VT_ARRAY) return FromSafeArray(V_ARRAY(&value), type & VT_TYPEMASK, side);
  switch (type) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_I2:
      return Variant::I2(V_I2(&value));
    case VT_I4:
      return Variant::I4(V_I4(&value));
    case VT_INT:
      return Variant::Int(V_INT(&value));
    case VT_R8:
      return Variant::R8(V_R8(&value));
    case VT_R4:
      return Variant::R8(V_R4(&value));
    case VT_CY:
      return Variant::Currency(V_CY(&value).int64);
    case VT_DATE:
      return Variant::Date(V_DATE(&value));
    case VT_BSTR:
      return Variant::Text(FromBStr(V_BSTR(&value)));
    case VT_DISPATCH:
      return FromDispatch(V_DISPATCH(&value), side);
    case VT_ERROR:
      return Variant::Error(V_ERROR(&value));
    case VT_BOOL:
      return Variant::Bool(V_BOOL(&value) != VARIANT_FALSE);
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_DECIMAL:
    case VT_UNKNOWN:
      return FromOtherKind(value, side);
    default:
      throw AutomationError(automation::kDispEBadVarType);
  }
}

}  // namespace quillet::platform::win32
