// Parsing formula texts: any text is parsed or refused with a reason, and a parsed
// formula's text parses again to the same text.
#include "automation/utf8.h"
#include "engine/formula/formula_parser.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine::formula;
  std::u16string text = quillet::automation::ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  SheetResolver sheets = [](const std::u16string& name) -> int32_t {
    if (name == u"Sheet1") return 0;
    if (name == u"My sheet") return 1;
    return -1;
  };
  SheetNamer names = [](int32_t id) -> std::u16string { return id == 0 ? u"Sheet1" : u"My sheet"; };
  ParseResult parsed = ParseFormula(text, 5, 3, sheets);
  if (!parsed.formula) {
    QUILLET_FUZZ_CHECK(!parsed.error.empty());
    return 0;
  }
  for (TextStyle style : {TextStyle::AsWritten, TextStyle::Stored, TextStyle::Display}) {
    std::u16string once = FormulaText(*parsed.formula, 5, 3, names, style);
    ParseResult again = ParseFormula(once, 5, 3, sheets);
    QUILLET_FUZZ_CHECK(again.formula != nullptr);
    QUILLET_FUZZ_CHECK(FormulaText(*again.formula, 5, 3, names, style) == once);
  }
  return 0;
}
