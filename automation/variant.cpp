#include "automation/variant.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "automation/automation_error.h"

namespace quillet::automation {

// A block starts with the count of its holders (each Variant that points into it, and
// its writer while it fills it); its texts follow, each an entry: its size, where the
// block starts, then the characters and a 0.
struct Variant::TextBlock {
  std::atomic<uint32_t> owners{1};
  uint32_t unused = 0;
};
struct Variant::TextEntry {
  uint32_t size = 0;    // characters
  uint32_t offset = 0;  // bytes from the start of its block to the entry
  char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }
  TextBlock* block() {
    return reinterpret_cast<TextBlock*>(reinterpret_cast<char*>(this) - offset);
  }
};

namespace {

constexpr size_t kEntryAlign = 4;
// A writer's blocks grow from small (an array of a few texts) to this many bytes; a text
// that would fill much of the largest gets a block of its own.
constexpr size_t kFirstBlockBytes = 512;
constexpr size_t kLargestBlockBytes = 64 * 1024;

template <typename T>
size_t EntryBytes(size_t chars) {
  const size_t bytes = sizeof(T) + (chars + 1) * sizeof(char16_t);
  return (bytes + kEntryAlign - 1) / kEntryAlign * kEntryAlign;
}

// Puts an entry for text at offset of block (which has room for it).
template <typename Entry>
Entry* PlaceEntry(void* block, size_t offset, std::u16string_view text) {
  Entry* entry = new (static_cast<char*>(block) + offset) Entry;
  entry->size = static_cast<uint32_t>(text.size());
  entry->offset = static_cast<uint32_t>(offset);
  char16_t* chars = entry->chars();
  std::copy(text.begin(), text.end(), chars);
  chars[text.size()] = u'\0';
  return entry;
}

void CheckTextSize(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max() / 4) throw std::bad_alloc();
}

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

void Variant::CopyFrom(const Variant& other) {
  type_ = other.type_;
  switch (type_) {
    case VarType::BStr:
      value_.text = other.value_.text;
      if (value_.text) value_.text->block()->owners.fetch_add(1, std::memory_order_relaxed);
      break;
    case VarType::Dispatch:
      value_.object = new DispatchPtr(*other.value_.object);
      break;
    case VarType::ArrayOfVariant:
      value_.array = new VariantArrayPtr(*other.value_.array);
      break;
    default:
      value_ = other.value_;
  }
}

void Variant::Release() noexcept {
  switch (type_) {
    case VarType::BStr:
      if (value_.text) Leave(value_.text->block());
      break;
    case VarType::Dispatch:
      delete value_.object;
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
void Variant::Leave(TextBlock* block) noexcept {
  if (block->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~TextBlock();
    ::operator delete(block);
  }
}

Variant Variant::Text(std::u16string_view v) {
  Variant out;
  out.type_ = VarType::BStr;
  if (v.empty()) return out;
  static_assert(alignof(TextEntry) <= kEntryAlign && alignof(TextBlock) <= kEntryAlign,
                "entries are placed on 4-byte boundaries");
  CheckTextSize(v);
  void* memory = ::operator new(sizeof(TextBlock) + EntryBytes<TextEntry>(v.size()));
  new (memory) TextBlock;
  out.value_.text = PlaceEntry<TextEntry>(memory, sizeof(TextBlock), v);
  return out;
}
Variant Variant::Bool(bool v) { return Integer(VarType::Bool, v ? -1 : 0); }
Variant Variant::Error(HResult scode) { return Integer(VarType::Error, scode); }
Variant Variant::Object(DispatchPtr v) {
  Variant out;
  out.value_.object = new DispatchPtr(std::move(v));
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

std::u16string_view Variant::text() const {
  if (type_ != VarType::BStr || !value_.text) return u"";
  return std::u16string_view(value_.text->chars(), value_.text->size);
}
const DispatchPtr& Variant::object() const {
  static const DispatchPtr kNone;
  return type_ == VarType::Dispatch ? *value_.object : kNone;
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

TextBlockWriter::~TextBlockWriter() {
  if (block_) Variant::Leave(block_);
}

Variant TextBlockWriter::Text(std::u16string_view text) {
  if (text.empty()) return Variant::Text(text);
  CheckTextSize(text);
  const size_t bytes = EntryBytes<Variant::TextEntry>(text.size());
  if (bytes > kLargestBlockBytes / 4) return Variant::Text(text);
  if (!block_ || bytes > capacity_ - used_) {
    const size_t capacity = std::max(
        bytes + sizeof(Variant::TextBlock),
        block_ ? std::min(kLargestBlockBytes, 2 * capacity_) : kFirstBlockBytes);
    void* memory = ::operator new(capacity);
    if (block_) Variant::Leave(block_);
    block_ = new (memory) Variant::TextBlock;
    used_ = sizeof(Variant::TextBlock);
    capacity_ = capacity;
  }
  Variant out;
  out.type_ = VarType::BStr;
  out.value_.text = PlaceEntry<Variant::TextEntry>(block_, used_, text);
  used_ += bytes;
  block_->owners.fetch_add(1, std::memory_order_relaxed);
  return out;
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
