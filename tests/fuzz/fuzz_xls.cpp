// Opening an .xls file (through FreeXL, which reads from a path): the bytes go to a
// file in memory-backed /dev/shm first.
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "engine/xls/xls_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

// The reader's child runs libfreexl, whose faults the reader contains by design: the
// child only has to die, and the reader then reports the file unreadable. Without this
// the child would die through libFuzzer's handler and file the input as a crash.
void QuietChildDeath() { _exit(77); }
void InChild() { __sanitizer_set_death_callback(QuietChildDeath); }
const bool kRegistered = pthread_atfork(nullptr, nullptr, InChild) == 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  static const std::string path = "/dev/shm/quillet-fuzz-xls-" + std::to_string(getpid()) + ".xls";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  try {
    std::unique_ptr<Workbook> workbook = formats::ReadXlsFile(path, std::string(reinterpret_cast<const char*>(data), size));
    QUILLET_FUZZ_CHECK(workbook && !workbook->sheets().empty());
    quillet::fuzz::CheckWorkbook(*workbook);
  } catch (const quillet::automation::AutomationError&) {
  }
  return 0;
}
