// Rendering numbers and texts with a fuzzed format code. The input is eight bytes of
// the value (a double, any bit pattern) followed by the format code in UTF-8.
#include "automation/utf8.h"
#include "engine/numfmt/number_rendering.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine::numfmt;
  if (size < 8) return 0;
  double value;
  std::memcpy(&value, data, 8);
  std::u16string code = quillet::automation::ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 8, size - 8));
  std::u16string shown = FormatNumber(value, code);
  (void)IsDateFormat(code);
  (void)IsCurrencyFormat(code);
  (void)RenderText(u"text", code);
  // A finite number and a short code give a display of bounded length.
  if (std::isfinite(value) && code.size() < 256) QUILLET_FUZZ_CHECK(shown.size() < 4096);
  return 0;
}
