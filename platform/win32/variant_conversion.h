// Conversion between automation::Variant and OLE VARIANTs (BSTR, 2-D SAFEARRAY of
// VARIANT, IDispatch), used on both sides of a real IDispatch.
#pragma once

#include <atomic>
#include <cstddef>

#include "automation/variant.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform::win32 {

// A VARIANT that clears itself.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&value_); }
  ~ScopedVariant() { VariantClear(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }

 private:
  VARIANT value_;
};

// Fills out (an empty, initialised VARIANT) with value. Objects that wrap a real
// IDispatch pass it on; any other automation::Dispatch is exposed as a new in-process
// IDispatch. Throws std::bad_alloc when OLE runs out of memory.
void ToVariant(const automation::Variant& value, VARIANT& out);
// The same for a value that is handed over: the elements of an array that nothing else
// holds are released as they are converted.
void TakeIntoVariant(automation::Variant value, VARIANT& out);

// Which side of an IDispatch receives a VARIANT holding an object.
enum class ObjectSide {
  Caller,  // results of a call: every object is reached through its IDispatch
  Callee,  // arguments of a call we answer: our own exposed objects are unwrapped
};

// The Variant of value; VT_BYREF is dereferenced, arrays of any element type and lower
// bounds (one or two dimensions) become a VariantArray. Throws AutomationError with
// DISP_E_BADVARTYPE for kinds the system has no use for.
automation::Variant FromVariant(const VARIANT& value, ObjectSide side);
// The same for a VARIANT the caller owns (a call's result), cleared afterwards; a large
// array of plain values is released on another thread once read, while the caller goes
// on.
automation::Variant TakeFromVariant(VARIANT& value, ObjectSide side);

// Makes and keeps, ahead of their coercion to text, the texts of the dates among cells,
// as far as the table of date texts has room, until stop is set or a coercion fails
// (which then fails again in its turn); false when it stopped early.
bool KeepDateTexts(const VARIANT* cells, size_t count, const std::atomic<bool>& stop);

// How many threads wait to coerce a value through oleaut32 (which takes the system
// allocator's locks): the release of a large array on another thread pauses meanwhile.
class CoercionWaiting {
 public:
  CoercionWaiting();
  ~CoercionWaiting();
  CoercionWaiting(const CoercionWaiting&) = delete;
  CoercionWaiting& operator=(const CoercionWaiting&) = delete;
};

}  // namespace quillet::platform::win32
