// The sheet part of an otherwise valid package: read, saved again and re-read; read with
// the plain cells taken straight from the XML and without, which must agree exactly; and
// read in small pieces too, whose runs of rows are parsed on several threads: when both
// readings succeed, they hold the same cells.
#include "fuzz/fuzz_support.h"

namespace {

std::unique_ptr<quillet::engine::Workbook> ReadOrNull(const std::string& package, size_t piece) {
  quillet::engine::formats::XlsxReadLimits limits;
  limits.sheetPiece = piece;
  try {
    return quillet::engine::formats::ReadXlsxWithLimits(package, limits);
  } catch (const quillet::automation::AutomationError&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view part(reinterpret_cast<const char*>(data), size);
  const std::string package = quillet::fuzz::PackageAround(quillet::fuzz::FuzzedPart::Sheet, part);
  quillet::fuzz::ReadSaveReread(package);
  quillet::fuzz::CheckPlainContentReadsAsGeneral(package);
  auto whole = ReadOrNull(package, quillet::engine::formats::XlsxReadLimits().sheetPiece);
  auto pieces = ReadOrNull(package, 64);
  if (whole && pieces) {
    quillet::fuzz::CheckSameValues(*whole, *pieces);
    quillet::fuzz::CheckSameValues(*pieces, *whole);
  }
  return 0;
}
