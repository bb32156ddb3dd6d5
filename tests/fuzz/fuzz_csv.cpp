// Opening a .csv file: any bytes give a workbook within the sheet's bounds.
#include "engine/csv/csv_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<Workbook> workbook = formats::ReadCsv(bytes, u"fuzz");
  QUILLET_FUZZ_CHECK(workbook && workbook->sheets().size() == 1);
  quillet::fuzz::CheckWorkbook(*workbook);
  for (const auto& text : workbook->strings()) QUILLET_FUZZ_CHECK(text.size() <= formats::kMaxCellTextLength);
  return 0;
}
