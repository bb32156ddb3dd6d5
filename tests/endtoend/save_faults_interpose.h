// Faults of the operating system for the save tests: this test program defines the C
// library's write, open and rename itself (the module, loaded later, binds to them), so
// a save through the real module meets a full disk, a folder it may not create files
// in, or a rename that never happens. Unarmed, every call goes straight to the kernel.
#pragma once

#include <string>

namespace quillet::testing {

enum class SaveFault {
  None,
  DiskFull,          // writes into files below the folder fail with ENOSPC after a few bytes
  FolderReadOnly,    // creating a file below the folder fails with EACCES
  RenameFails,       // a rename onto a file below the folder fails (the save dies before it)
  KilledAtRename,    // the process is killed (SIGKILL) instead of renaming onto such a file
};

// Arms one fault for files below folder; None disarms.
void ArmSaveFault(SaveFault fault, const std::string& folder);
// How many calls the armed fault has failed (0 shows the module did not reach the seam).
int SaveFaultHits();

}  // namespace quillet::testing
