// Whole-file reads and the safe replace over the wide Win32 API, directly and through
// the engine's atomic save (with its injected faults), in a folder named outside ASCII.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/automation_error.h"
#include "engine/files/atomic_file.h"
#include "platform/platform.h"
#include "platform/win32/win32_api.h"
#include "platform_check.h"

using namespace quillet;

namespace {

// Widens UTF-8 for the W functions called here directly. The code units are copied one by one,
// which keeps surrogate pairs whole because wchar_t is 16 bits wide on Windows.
std::wstring Wide(const std::string& utf8) {
  std::u16string wide = platform::win32::WideFromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// A new folder below the temporary folder, UTF-8, ending in '\'.
std::string MakeFolder(const char* tag) {
  wchar_t base[MAX_PATH];
  // The length returned leaves out the closing null, and the path ends in a backslash, so the
  // folder's name can follow it directly.
  DWORD n = GetTempPathW(MAX_PATH, base);
  std::u16string wide(base, base + n);
  // The tag keeps the tests of one run apart, the process id keeps apart runs that share a
  // temporary folder. The bytes between them are UTF-8 outside ASCII, so each path built on this
  // folder also tests the conversion to wide text.
  std::string folder = platform::win32::Utf8FromWide(wide) + tag + "\xE6\x96\x87\xE4\xBB\xB6" +
                       std::to_string(GetCurrentProcessId());
  CreateDirectoryW(Wide(folder).c_str(), nullptr);
  return folder + "\\";
}

// CREATE_ALWAYS empties a file that exists, so a shorter text leaves no tail of the old one. A
// file that cannot be opened is passed over silently and shows only in the checks that read it
// later.
void Put(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE) return;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Reads at most 1 MiB and drops the reason of a failure. Callers compare the result with a text
// that is not empty, so a failed read cannot pass for a good one.
std::string Get(const std::string& path) {
  std::string bytes;
  platform::FileProblem problem;
  platform::ReadWholeFile(path, 1 << 20, bytes, problem);
  return bytes;
}

// How many entries the folder holds.
int EntryCount(const std::string& folder) {
  WIN32_FIND_DATAW found;
  // The star is appended as it is, so the folder must end in a separator.
  HANDLE search = FindFirstFileW(Wide(folder + "*").c_str(), &found);
  // -1 equals no count a test expects, so a failed search fails the check.
  if (search == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    std::wstring name = found.cFileName;
    // The search also yields the folder itself and its parent, which are no entries. A subfolder
    // counts as one, whatever it holds.
    if (name != L"." && name != L"..") ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

}  // namespace

WTEST(ReadWholeFileTellsWhyItFails) {
  const std::string folder = MakeFolder("quillet_read_");
  Put(folder + "ten.txt", "0123456789");
  CreateDirectoryW(Wide(folder + "sub").c_str(), nullptr);
  struct Case {
    std::string path;
    uint64_t maxBytes;
    bool ok;
    platform::FileProblem problem;
  };
  // The first two cases stand on either side of the limit: ten bytes fit a limit of 10 and are too
  // large for 9. A missing file and a missing parent folder give the same problem.
  const Case cases[] = {
      {folder + "ten.txt", 10, true, platform::FileProblem::None},
      {folder + "ten.txt", 9, false, platform::FileProblem::TooLarge},
      {folder + "none.txt", 10, false, platform::FileProblem::Missing},
      {folder + "no_folder\\none.txt", 10, false, platform::FileProblem::Missing},
      {folder + "sub", 10, false, platform::FileProblem::IsFolder},
  };
  for (const Case& c : cases) {
    // Starts with text in it, so the check below also proves that a failed read empties the
    // output.
    std::string bytes = "stale";
    platform::FileProblem problem = platform::FileProblem::None;
    bool ok = platform::ReadWholeFile(c.path, c.maxBytes, bytes, problem);
    WCHECK_MSG(ok == c.ok && problem == c.problem, c.path);
    WCHECK_MSG(bytes == (c.ok ? "0123456789" : ""), c.path);
  }
  // '/' separates folders as '\' does.
  std::string slashed = folder + "ten.txt";
  for (char& ch : slashed)
    if (ch == '\\') ch = '/';
  WCHECK(Get(slashed) == "0123456789");
}

WTEST(FolderAndReadOnlyFileAreTold) {
  const std::string folder = MakeFolder("quillet_kind_");
  Put(folder + "plain.txt", "x");
  Put(folder + "locked.txt", "x");
  SetFileAttributesW(Wide(folder + "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  WCHECK(platform::IsExistingFolder(folder));
  WCHECK(!platform::IsExistingFolder(folder + "plain.txt"));
  WCHECK(!platform::IsExistingFolder(folder + "none"));
  WCHECK(platform::IsReadOnlyFile(folder + "locked.txt"));
  WCHECK(!platform::IsReadOnlyFile(folder + "plain.txt"));
  WCHECK(!platform::IsReadOnlyFile(folder + "none.txt"));
  // Made writable again, since Windows refuses to delete or overwrite a read-only file.
  SetFileAttributesW(Wide(folder + "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

WTEST(NewFileAndReplaceStepByStep) {
  const std::string folder = MakeFolder("quillet_replace_");
  Put(folder + "target.txt", "old");
  {
    // Its own scope ends this object before the real sequence starts. The target's old text must
    // outlast the refused Create.
    platform::NewFile taken;
    WCHECK(!taken.Create(folder + "target.txt", folder + "target.txt"));  // never opens an existing file
  }
  platform::NewFile file;
  WCHECK(file.Create(folder + "temp.tmp", folder + "target.txt"));
  WCHECK(file.Write("new ", 4) && file.Write("bytes", 5));
  WCHECK(file.FlushToDisk());
  // Closed before the replace, so that no handle of this object still holds the temporary file
  // when it is renamed.
  WCHECK(file.Close());
  WCHECK(!file.Write("x", 1));  // closed
  WCHECK(platform::ReplaceFileWith(folder + "temp.tmp", folder + "target.txt"));
  WCHECK(Get(folder + "target.txt") == "new bytes");
  // The replace moves the temporary file over the target, so one name is left, not two.
  WCHECK(EntryCount(folder) == 1);
  WCHECK(platform::RemoveFile(folder + "target.txt"));
  WCHECK(!platform::RemoveFile(folder + "target.txt"));
}

WTEST(AtomicSaveKeepsThePreviousFileOnEveryFault) {
  const std::string folder = MakeFolder("quillet_save_");
  const std::string target = folder + "out.csv";
  Put(target, "previous");
  struct Case {
    const char* name;
    engine::formats::AtomicWriteFaults faults;
  };
  // One fault for each case. The number is how many bytes are written before the disk counts as
  // full, and -1 leaves that fault out.
  const Case cases[] = {
      {"disk full after 3 bytes", {3, false, false}},
      {"flush to disk fails", {-1, true, false}},
      {"dies before the rename", {-1, false, true}},
  };
  for (const Case& c : cases) {
    engine::formats::SetAtomicWriteFaultsForTesting(c.faults);
    bool threw = false;
    try {
      engine::formats::WriteFileAtomically(target, "replacement");
    } catch (const automation::AutomationError&) {
      threw = true;
    }
    WCHECK_MSG(threw, c.name);
    WCHECK_MSG(Get(target) == "previous", c.name);
    // Only the target may be left: a failed save has to take its temporary file away, also when it
    // stops just before the rename.
    WCHECK_MSG(EntryCount(folder) == 1, c.name);
  }
  // Back to the defaults, or the last case's fault would still be set for the saves below.
  engine::formats::SetAtomicWriteFaultsForTesting({});

  // Refused targets: a folder, a read-only file, a missing folder.
  CreateDirectoryW(Wide(folder + "dir.csv").c_str(), nullptr);
  Put(folder + "locked.csv", "locked");
  SetFileAttributesW(Wide(folder + "locked.csv").c_str(), FILE_ATTRIBUTE_READONLY);
  for (const std::string& bad : {folder + "dir.csv", folder + "locked.csv", folder + "none\\out.csv"}) {
    bool threw = false;
    try {
      engine::formats::WriteFileAtomically(bad, "replacement");
    } catch (const automation::AutomationError&) {
      threw = true;
    }
    WCHECK_MSG(threw, bad);
  }
  WCHECK(Get(folder + "locked.csv") == "locked");
  // The three are out.csv, dir.csv and locked.csv: the refused saves left no temporary file and
  // did not make the missing folder.
  WCHECK(EntryCount(folder) == 3);
  SetFileAttributesW(Wide(folder + "locked.csv").c_str(), FILE_ATTRIBUTE_NORMAL);

  // The same target takes a normal save after all the failures, so none of them left anything
  // behind that blocks it.
  engine::formats::WriteFileAtomically(target, "replacement");
  WCHECK(Get(target) == "replacement");
}

WTEST(WhatIsThereStampsAndFolderListing) {
  const std::string folder = MakeFolder("quillet_there_");
  Put(folder + "empty.xlsx", "");
  Put(folder + "full.xlsx", "bytes");
  // A missing file, a missing parent folder and a file of no bytes all count as holding no file. A
  // file with bytes does not, and neither does a folder.
  WCHECK(platform::HoldsNoFile(folder + "none.xlsx"));
  WCHECK(platform::HoldsNoFile(folder + "none\\deeper.xlsx"));
  WCHECK(platform::HoldsNoFile(folder + "empty.xlsx"));
  WCHECK(!platform::HoldsNoFile(folder + "full.xlsx"));
  WCHECK(!platform::HoldsNoFile(folder));
  WCHECK(platform::FollowLinks(folder + "full.xlsx") == folder + "full.xlsx");
  const platform::FileStamp before = platform::StampOfFile(folder + "full.xlsx");
  WCHECK(before.exists && before.size == 5);
  WCHECK(platform::StampOfFile(folder + "full.xlsx") == before);
  WCHECK(!platform::StampOfFile(folder + "none.xlsx").exists);
  // Six bytes instead of five, so the stamps differ by size even if the file's time has not moved
  // on between the two writes.
  Put(folder + "full.xlsx", "longer");
  WCHECK(platform::StampOfFile(folder + "full.xlsx") != before);
  std::vector<std::string> names;
  WCHECK(platform::ListFolder(folder, names) && names.size() == 2);
  WCHECK(platform::IsProcessAlive(platform::CurrentProcessId()));
  WCHECK(!platform::IsProcessAlive(0));
}

WTEST(ALockedTargetIsNotReplaced) {
  const std::string folder = MakeFolder("quillet_locked_");
  const std::string target = folder + "out.csv";
  Put(target, "previous");
  // Each program's lock file stands beside the document and names its user. LibreOffice's is a
  // list split by commas, here with the user first and the machine second. Excel's starts with the
  // length of the name, 3 for Bob; the literal is split after \x03 because the B would otherwise
  // be read as a hex digit.
  const struct {
    const char* lock;
    const char* bytes;
    const char* holder;
  } cases[] = {
      {".~lock.out.csv#", "Ann,desk7,ann,t,p;", "LibreOffice (user Ann on desk7)"},
      {"~$out.csv", "\x03" "Bob", "Excel (user Bob)"},
  };
  for (const auto& c : cases) {
    Put(folder + c.lock, c.bytes);
    // Stays empty if the save does not throw, and then the holder is not found in it and the check
    // fails.
    std::string cause;
    try {
      engine::formats::WriteFileAtomically(target, "replacement");
    } catch (const automation::AutomationError& e) {
      cause = e.what();
    }
    WCHECK_MSG(cause.find(c.holder) != std::string::npos, cause);
    WCHECK_MSG(Get(target) == "previous", c.lock);
    // Removed so that the next case meets its own lock alone, and the save after the loop meets
    // none.
    DeleteFileW(Wide(folder + c.lock).c_str());
  }
  engine::formats::WriteFileAtomically(target, "replacement");
  WCHECK(Get(target) == "replacement");
  WCHECK(EntryCount(folder) == 1);
}

WTEST(ANameOfAnyReadableLengthCanBeSaved) {
  const std::string folder = MakeFolder("quillet_long_");
  // 254 characters, one short of the 255 that NTFS allows for a name. A temporary name made by
  // adding two or more characters to the target's would not fit.
  const std::string target = folder + std::string(250, 'n') + ".csv";
  Put(target, "previous");
  WCHECK(Get(target) == "previous");
  engine::formats::WriteFileAtomically(target, "replacement");
  WCHECK(Get(target) == "replacement");
  WCHECK(EntryCount(folder) == 1);
}

// The link is made by the tests' Wine set-up (a Unix link: Wine's
// CreateSymbolicLinkW makes none): QUILLET_LINK_FOLDER holds link.csv -> real\book.csv.
WTEST(ASaveThroughASymbolicLinkKeepsTheLink) {
  const char* given = std::getenv("QUILLET_LINK_FOLDER");
  // Without the folder the test ends with a note and counts as neither a passed nor a failed
  // check.
  if (!given || !*given) {
    std::printf("note: QUILLET_LINK_FOLDER not set; the link case is not run\n");
    return;
  }
  const std::string folder = std::string(given) + "\\";
  Put(folder + "real\\book.csv", "previous");
  WCHECK(Get(folder + "link.csv") == "previous");
  WCHECK(platform::FollowLinks(folder + "link.csv").find("book.csv") != std::string::npos);
  engine::formats::WriteFileAtomically(folder + "link.csv", "replacement");
  WCHECK(Get(folder + "real\\book.csv") == "replacement");
  // link.csv and the folder real. With the count below, this shows that no temporary file stays
  // beside the link or beside the file it leads to.
  WCHECK(EntryCount(folder) == 2);
  WCHECK(EntryCount(folder + "real\\") == 1);
  // Still a link: a change of the file behind it shows through it.
  Put(folder + "real\\book.csv", "again");
  WCHECK(Get(folder + "link.csv") == "again");
}
