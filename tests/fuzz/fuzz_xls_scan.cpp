// The .xls reading done in the process itself: the compound file's Workbook stream and
// the pass over its BIFF8 records. Bytes that are no compound file are scanned as a
// stream themselves, so the record scanner is fuzzed directly too.
#include "engine/xls/cfb_reader.h"
#include "engine/xls/xls_cell_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine::formats;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string stream;
  if (!ReadCompoundStream(bytes, u"Workbook", stream)) stream = bytes;
  XlsScan scan;
  if (ScanBiff8Workbook(stream, scan)) {
    for (const auto& sheet : scan.sheets)
      for (const auto& [key, cell] : sheet.cells) {
        QUILLET_FUZZ_CHECK((key >> 16) < static_cast<uint64_t>(quillet::engine::kMaxRows));
        (void)cell;
      }
  }
  return 0;
}
