// Opening a .csv file: any bytes give a workbook within the sheet's bounds, or a refusal
// (a file larger than a sheet).
#include "automation/automation_error.h"
#include "engine/csv/csv_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<Workbook> workbook;
  try {
    workbook = formats::ReadCsv(bytes, u"fuzz");
  } catch (const quillet::automation::AutomationError&) {
    return 0;
  }
  QUILLET_FUZZ_CHECK(workbook && workbook->sheets().size() == 1);
  quillet::fuzz::CheckWorkbook(*workbook);
  return 0;
}
