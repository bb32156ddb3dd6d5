// Coercing a value to text as VariantChangeType does, under both user locales, also
// into a reused buffer. The first byte picks the kind of value, the rest give its
// payload.
#include "automation/variant.h"
#include "platform/platform.h"
#include "platform/posix/platform_settings.h"
#include "fuzz/fuzz_support.h"

namespace {

using quillet::automation::Variant;

template <typename T>
T Take(const uint8_t*& data, size_t& size) {
  T value{};
  size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

Variant MakeVariant(const uint8_t* data, size_t size) {
  uint8_t kind = Take<uint8_t>(data, size);
  switch (kind % 10) {
    case 0: return Variant();
    case 1: return Variant::I2(Take<int16_t>(data, size));
    case 2: return Variant::I4(Take<int32_t>(data, size));
    case 3: return Variant::Int(Take<int32_t>(data, size));
    case 4: return Variant::R8(Take<double>(data, size));
    case 5: return Variant::Currency(Take<int64_t>(data, size));
    case 6: return Variant::Date(Take<double>(data, size));
    case 7: return Variant::Bool(Take<uint8_t>(data, size) & 1);
    case 8: return Variant::Error(Take<int32_t>(data, size));
    default: {
      std::u16string text(size / 2, u'\0');
      std::memcpy(text.data(), data, text.size() * 2);
      return Variant::Text(std::move(text));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::platform;
  if (size == 0) return 0;
  Variant value = MakeVariant(data, size);
  for (auto locale : {posix::Locale::ZhCN, posix::Locale::EnUS}) {
    posix::SetLocaleForTesting(locale);
    try {
      std::u16string text = CoerceToText(value);
      if (value.type() == quillet::automation::VarType::BStr) QUILLET_FUZZ_CHECK(text == value.text());
      else QUILLET_FUZZ_CHECK(text.size() < 512);  // numbers and dates give short texts
    } catch (const quillet::automation::AutomationError&) {
      // null and error values do not convert; dates outside the calendar neither
    }
    // The narrow text into a reused buffer is the narrow text made afresh.
    try {
      const std::string narrow = CoerceToAnsi(value);
      std::string reused = "a longer text left over from the cell before";
      CoerceToAnsiInto(value, reused);
      QUILLET_FUZZ_CHECK(reused == narrow);
    } catch (const quillet::automation::AutomationError&) {
    }
  }
  posix::ClearLocaleForTesting();
  return 0;
}
