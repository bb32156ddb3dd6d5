// The shared strings part of an otherwise valid package: read, saved again and re-read;
// read with the plain items taken straight from the XML and without, which must agree
// exactly; and read in small pieces parsed on several threads, which must read (or fail)
// as the reading in order does, with the same texts.
#include "fuzz/fuzz_support.h"

namespace {

std::unique_ptr<quillet::engine::Workbook> ReadOrNull(const std::string& package, size_t piece) {
  quillet::engine::formats::XlsxReadLimits limits;
  limits.sharedStringsPiece = piece;
  try {
    return quillet::engine::formats::ReadXlsxWithLimits(package, limits);
  } catch (const quillet::automation::AutomationError&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view part(reinterpret_cast<const char*>(data), size);
  const std::string package = quillet::fuzz::PackageAround(quillet::fuzz::FuzzedPart::SharedStrings, part);
  quillet::fuzz::ReadSaveReread(package);
  quillet::fuzz::CheckPlainContentReadsAsGeneral(package);
  auto inOrder = ReadOrNull(package, SIZE_MAX);
  auto pieces = ReadOrNull(package, 16);
  QUILLET_FUZZ_CHECK((inOrder != nullptr) == (pieces != nullptr));
  if (inOrder) {
    QUILLET_FUZZ_CHECK(inOrder->TextCount() == pieces->TextCount());
    for (uint32_t i = 0; i < inOrder->TextCount(); ++i) QUILLET_FUZZ_CHECK(inOrder->TextAt(i) == pieces->TextAt(i));
  }
  return 0;
}
