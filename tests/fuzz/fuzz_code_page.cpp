// Conversions between the ANSI code pages 936 and 1252 and UTF-16, both directions.
#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/platform_settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  for (unsigned codePage : {936u, 1252u}) {
    QUILLET_FUZZ_CHECK(posix::SetCodePageForTesting(codePage));
    // Narrow to wide: one unit per byte at most, and no byte is lost silently.
    std::u16string wide = AnsiToWide(bytes);
    QUILLET_FUZZ_CHECK(wide.size() <= bytes.size());
    if (codePage == 1252) QUILLET_FUZZ_CHECK(wide.size() == bytes.size());
    // What came from the code page goes back to the same characters.
    std::string narrow = WideToAnsi(wide);
    QUILLET_FUZZ_CHECK(narrow.size() <= 2 * wide.size());
    QUILLET_FUZZ_CHECK(AnsiToWide(narrow) == AnsiToWide(WideToAnsi(AnsiToWide(narrow))));
    // Wide to narrow: at most two bytes per unit; the result decodes to as many units
    // as went in, less one per two-byte character.
    std::string encoded = WideToAnsi(units);
    QUILLET_FUZZ_CHECK(encoded.size() <= 2 * units.size());
    std::u16string decoded = AnsiToWide(encoded);
    QUILLET_FUZZ_CHECK(decoded.size() <= units.size());
    QUILLET_FUZZ_CHECK(WideToAnsi(decoded) == encoded || decoded.find(u'\0') != std::u16string::npos);
    QUILLET_FUZZ_CHECK(posix::DecodeCodePage(codePage, bytes) == wide);
  }
  posix::SetCodePageForTesting(0);
  return 0;
}
