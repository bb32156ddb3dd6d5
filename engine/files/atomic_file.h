// Saving a file so that the target is either the complete new file or the previous one:
// the bytes go to a temporary file beside the target, are flushed to disk, and the
// temporary is renamed over the target only then.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::engine::formats {

// path is UTF-8; '\' is taken as a folder separator too. Throws AutomationError
// (ThrowExcelError) when the file cannot be written: the folder is missing or not
// writable, the target is a folder or a read-only file, a write, flush or rename fails.
// On failure the previous file is left as it was and no temporary file remains.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// Faults to inject into WriteFileAtomically, so tests can show a full disk or a save
// that dies before its rename. Reset to the default (no fault) by passing {}.
struct AtomicWriteFaults {
  int64_t failAfterBytes = -1;  // the write fails once this many bytes are written
  bool failSync = false;        // flushing the temporary to disk fails
  bool failRename = false;      // the final rename fails
};
void SetAtomicWriteFaultsForTesting(const AtomicWriteFaults& faults);

}  // namespace quillet::engine::formats
