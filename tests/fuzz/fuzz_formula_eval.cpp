// Calculating formula texts over a small workbook: any formula put into a cell is
// refused or calculated to a value, also when other formulas depend on it (cycles
// included), and the workbook saves.
#include "automation/utf8.h"
#include "engine/formula/workbook_calculator.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  // The first byte chooses where the formula goes and whether the book iterates.
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::u16string text = quillet::automation::ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  book.sheets().push_back(std::make_unique<Worksheet>(u"My sheet"));
  book.calcSettings().iterate = (choice & 1) != 0;
  book.calcSettings().iterateCount = 20;
  Worksheet& sheet = *book.sheets()[0];
  for (int r = 1; r <= 4; ++r) {
    Cell number;
    number.kind = CellKind::Number;
    number.number = r * 1.5;
    sheet.Set(r, 1, number);
    Cell word;
    word.kind = CellKind::Text;
    word.text = book.InternText(r % 2 ? u"apple" : u"42");
    sheet.Set(r, 2, word);
  }
  formula::WorkbookCalculator calculator(book);
  calculator.Open();
  std::u16string why;
  calculator.PutFormula(sheet, 2, 3, u"=C1*2+SUM(A1:C1)", why);
  const int32_t row = 1 + (choice >> 1) % 3, column = 3;
  calculator.PutFormula(sheet, row, column, text, why);
  // A change of an input recalculates what depends on it.
  Cell changed;
  changed.kind = CellKind::Number;
  changed.number = 7;
  sheet.Set(1, 1, changed);
  calculator.CellsChanged(sheet, 1, 1, 1, 1);
  calculator.Calculate();
  quillet::fuzz::CheckWorkbook(book);
  return 0;
}
