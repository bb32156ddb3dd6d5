// Automation values: the VARIANT kinds that Excel's object model returns and accepts.
//
// Strings are UTF-16 (the BSTR form). Arrays are two-dimensional with explicit lower
// bounds: dimension 1 runs over rows, dimension 2 over columns, as Excel's Range.Value
// hands them out. Copying a Variant shares an array (arrays are not modified once
// built and handed over) and adds a reference to an object: the copies of an object
// Variant share one holder of the object's reference, so copying one allocates nothing.
//
// Texts are never changed once made, so copies share them. A text lives in a block of
// texts that stays while any Variant points into it: Variant::Text of a string makes a
// block of one text; Variant::Text of a TextRef shares a text of a TextStore (no copy,
// no allocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/text_store.h"

namespace quillet::automation {

using HResult = int32_t;
using DispId = int32_t;

// HRESULTs used across the seam.
constexpr HResult kSOk = 0;
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kDispEUnknownInterface = static_cast<HResult>(0x80020001u);
constexpr HResult kDispEMemberNotFound = static_cast<HResult>(0x80020003u);
constexpr HResult kDispEParamNotFound = static_cast<HResult>(0x80020004u);
constexpr HResult kDispETypeMismatch = static_cast<HResult>(0x80020005u);
constexpr HResult kDispEBadVarType = static_cast<HResult>(0x80020008u);
constexpr HResult kDispEException = static_cast<HResult>(0x80020009u);
constexpr HResult kDispEOverflow = static_cast<HResult>(0x8002000Au);
constexpr HResult kDispEBadIndex = static_cast<HResult>(0x8002000Bu);
constexpr HResult kDispEBadParamCount = static_cast<HResult>(0x8002000Eu);
constexpr HResult kRegDbEClassNotReg = static_cast<HResult>(0x80040154u);
constexpr HResult kCoEClassString = static_cast<HResult>(0x800401F3u);
// Excel's own failure (VBA error 1004), carried inside DISP_E_EXCEPTION.
constexpr HResult kExcelError1004 = static_cast<HResult>(0x800A03ECu);

// Cell error values as Excel hands them out: 0x800A0000 + the xlErr number.
constexpr HResult kCellErrorNull = static_cast<HResult>(0x800A07D0u);   // #NULL!
constexpr HResult kCellErrorDiv0 = static_cast<HResult>(0x800A07D7u);   // #DIV/0!
constexpr HResult kCellErrorValue = static_cast<HResult>(0x800A07DFu);  // #VALUE!
constexpr HResult kCellErrorRef = static_cast<HResult>(0x800A07E7u);    // #REF!
constexpr HResult kCellErrorName = static_cast<HResult>(0x800A07EDu);   // #NAME?
constexpr HResult kCellErrorNum = static_cast<HResult>(0x800A07F4u);    // #NUM!
constexpr HResult kCellErrorNA = static_cast<HResult>(0x800A07FAu);     // #N/A

// VARTYPE numbers of the kinds the system uses.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R8 = 5,
  Currency = 6,
  Date = 7,
  BStr = 8,
  Dispatch = 9,
  Error = 10,
  Bool = 11,
  Int = 22,
  ArrayOfVariant = 0x200C,  // VT_ARRAY | VT_VARIANT
};

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
struct ObjectHolder;
class VariantArray;
using VariantArrayPtr = std::shared_ptr<VariantArray>;

class Variant {
 public:
  Variant() noexcept = default;  // VT_EMPTY
  // Plain values are copied and dropped in line; texts, objects and arrays out of line.
  Variant(const Variant& other) : type_(other.type_), value_(other.value_) {
    if (HoldsShare()) ShareAgain();
  }
  Variant(Variant&& other) noexcept : type_(other.type_), value_(other.value_) {
    other.type_ = VarType::Empty;
    other.value_.integer = 0;
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) {
      Variant copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      if (HoldsShare()) Release();
      type_ = other.type_;
      value_ = other.value_;
      other.type_ = VarType::Empty;
      other.value_.integer = 0;
    }
    return *this;
  }
  ~Variant() {
    if (HoldsShare()) Release();
  }

  static Variant Null();
  static Variant I2(int16_t v);
  static Variant I4(int32_t v);
  static Variant Int(int32_t v);  // VT_INT
  static Variant R8(double v);
  static Variant Currency(int64_t scaledBy10000);  // VT_CY: the value times 10 000
  static Variant Date(double oleDate);             // VT_DATE: days since 1899-12-30
  static Variant Text(std::u16string_view v);      // VT_BSTR
  static Variant Text(TextRef v);                  // VT_BSTR sharing a stored text
  // VT_BSTR of bytes below 0x80, each the character of the same number.
  static Variant AsciiText(std::string_view ascii);
  static Variant Bool(bool v);                     // VT_BOOL
  static Variant Error(HResult scode);             // VT_ERROR
  static Variant Object(DispatchPtr v);            // VT_DISPATCH (may hold null)
  static Variant Array(VariantArrayPtr v);         // VT_ARRAY | VT_VARIANT
  // VT_ERROR / DISP_E_PARAMNOTFOUND: an omitted optional argument.
  static Variant Omitted();

  VarType type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsOmitted() const;

  // Integer payload of I2, I4, Int, Error (the scode) and Bool (-1 / 0).
  int32_t intValue() const;
  // Real payload of R8 and Date.
  double realValue() const;
  int64_t currencyValue() const;
  bool boolValue() const;
  HResult errorValue() const;
  // Empty for anything but BStr. The characters are followed by a 0 and stay valid as
  // long as this Variant or a copy of it holds the text.
  std::u16string_view text() const {
    if (type_ != VarType::BStr || !value_.text) return u"";
    return value_.text->view();
  }
  // Where a text is kept, to fetch it ahead into the cache: null for an empty text and
  // for anything but BStr. Unlike text(), it reads nothing but this Variant.
  const TextEntry* textEntry() const { return type_ == VarType::BStr ? value_.text : nullptr; }
  const DispatchPtr& object() const;   // null for anything but Dispatch
  const VariantArrayPtr& array() const;

  // Numeric reading of I2/I4/Int/R8/Currency/Date/Bool; false for other kinds.
  bool ToInt32(int32_t& out) const;
  bool ToDouble(double& out) const;

 private:
  static Variant Integer(VarType type, int64_t v);
  static Variant Real(VarType type, double v);
  bool HoldsShare() const {
    return type_ == VarType::BStr || type_ == VarType::Dispatch || type_ == VarType::ArrayOfVariant;
  }
  // Takes a share of its own of the text, object or array that value_ points to (a
  // copy's, so far).
  void ShareAgain();
  void Release() noexcept;

  // Sixteen bytes, as a VARIANT, so that arrays of many cells stay small. The kind says
  // which member holds the value; each copy holds an object or array through a shared
  // pointer of its own.
  VarType type_ = VarType::Empty;
  union Payload {
    int64_t integer;  // I2, I4, Int, Currency, Bool, Error
    double real;      // R8, Date
    const TextEntry* text;  // null for an empty text
    ObjectHolder* object;  // shared by the copies
    VariantArrayPtr* array;
  } value_{};
};
static_assert(sizeof(Variant) <= 16, "a Variant is as small as a VARIANT");

// The allocator of an array's elements. Where it is told to leave them unmade, making
// an element without a value does nothing: its memory stays untouched until the element
// is made in place (see VariantArray's Unmade).
template <typename T>
struct ElementAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;  // the memory comes from one allocator

  ElementAllocator() noexcept = default;
  explicit ElementAllocator(bool leaveUnmade) noexcept : unmade(leaveUnmade) {}
  template <typename U>
  ElementAllocator(const ElementAllocator<U>& other) noexcept : unmade(other.unmade) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* p, size_t count) noexcept { std::allocator<T>().deallocate(p, count); }
  template <typename U>
  void construct(U* p) {
    if (!unmade) ::new (static_cast<void*>(p)) U();
  }
  template <typename U, typename First, typename... Rest>
  void construct(U* p, First&& first, Rest&&... rest) {
    ::new (static_cast<void*>(p)) U(std::forward<First>(first), std::forward<Rest>(rest)...);
  }

  bool unmade = false;
};
template <typename T, typename U>
bool operator==(const ElementAllocator<T>&, const ElementAllocator<U>&) noexcept {
  return true;
}
template <typename T, typename U>
bool operator!=(const ElementAllocator<T>&, const ElementAllocator<U>&) noexcept {
  return false;
}

// Elements in row-major order. Their number is the array's: they are never added or
// removed.
using VariantElements = std::vector<Variant, ElementAllocator<Variant>>;

// A two-dimensional array of variants with lower bounds per dimension.
class VariantArray {
 public:
  VariantArray(int32_t rows, int32_t columns, int32_t rowLower = 1, int32_t columnLower = 1);

  // For an array filled in parts on several threads: its elements are left unmade, and
  // each part makes its own with MakeEmpty before anything else touches them, so that
  // the fresh memory of a large array is first touched (and faulted in) by the threads
  // that fill it rather than all by one. Every element must be made before the array is
  // used or destroyed.
  struct Unmade {};
  VariantArray(int32_t rows, int32_t columns, Unmade);
  // Makes the elements [from, to) of the row-major order Empty (an Unmade array's only).
  void MakeEmpty(size_t from, size_t to) noexcept;

  int32_t rows() const { return rows_; }
  int32_t columns() const { return columns_; }
  int32_t rowLower() const { return rowLower_; }
  int32_t columnLower() const { return columnLower_; }
  int32_t rowUpper() const { return rowLower_ + rows_ - 1; }
  int32_t columnUpper() const { return columnLower_ + columns_ - 1; }

  // Element by its indexes within the bounds (row, column); throws AutomationError
  // with DISP_E_BADINDEX outside them.
  Variant& At(int32_t row, int32_t column);
  const Variant& At(int32_t row, int32_t column) const;

  // Elements in row-major order, for bulk filling.
  VariantElements& elements() { return elements_; }
  const VariantElements& elements() const { return elements_; }

 private:
  int32_t rows_;
  int32_t columns_;
  int32_t rowLower_;
  int32_t columnLower_;
  VariantElements elements_;
};

}  // namespace quillet::automation
