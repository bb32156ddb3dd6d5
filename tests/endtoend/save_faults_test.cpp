// Saving through the module when the system refuses: the write command reports the
// failure with its code and message, and the file that was there before is left exactly
// as it was (same bytes, still opened by openpyxl), or no file appears at all.
#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "endtoend/commands_support.h"
#include "endtoend/save_faults_interpose.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;

HostEvent Progress(const std::string& file) {
  return MessageEvent(1, 1, "[Quillet::Open]Success! Writing data To: " + file);
}
HostEvent Saved(const std::string& file) {
  return MessageEvent(1, 0, "[Quillet::Save]Success: " + file);
}
HostEvent SaveFailed(const std::string& file) {
  return MessageEvent(1, 1, "[Quillet::Save]Failed! Please Check File:" + file);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// openpyxl opened the fixture: its dump names the first sheet.
bool OpenedByOpenpyxl(const std::vector<std::string>& dump) {
  return std::find(dump.begin(), dump.end(), "sheet Plain") != dump.end();
}

// One write job with autosave into target.
Events WriteAndSave(const std::string& target) {
  TestHost host;
  EXPECT_TRUE(host.error().empty()) << host.error();
  host.Table({"Name", "Qty"}, {{"a", "1"}, {"b", "2"}});
  host.Option("OptionMode", "2");
  host.Option("autosave", "TRUE");
  host.Option("function", "write");
  host.Option("filename", target);
  host.Option("sheet", "Plain");
  return host.Execute();
}

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override { folder = MakeTempDir("save-faults"); }
  void TearDown() override {
    ArmSaveFault(SaveFault::None, "");
    ::chmod(folder.c_str(), 0755);
  }
  std::string folder;
};

// Faults met by the save itself, with and without a previous file.
TEST_F(SaveFaults, FailedSaveKeepsThePreviousFile) {
  const struct {
    const char* what;
    SaveFault fault;
  } cases[] = {
      {"the disk is full", SaveFault::DiskFull},
      {"the folder takes no new file", SaveFault::FolderReadOnly},
      {"the save dies before its rename", SaveFault::RenameFails},
  };
  for (const auto& c : cases) {
    for (bool previous : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (previous ? ", over a previous file" : ", new file"));
      const std::string dir = MakeTempDir("save-fault-case");
      const std::string target = previous ? MakeFixture(dir, "sheets") : dir + "/new.xlsx";
      const std::string before = previous ? ReadFile(target) : "";
      const std::vector<std::string> dumpBefore = previous ? DumpWorkbook(target) : std::vector<std::string>{};

      ArmSaveFault(c.fault, dir);
      const Events events = WriteAndSave(target);
      const int hits = SaveFaultHits();
      ArmSaveFault(SaveFault::None, "");

      EXPECT_GT(hits, 0) << "the save never met the fault";
      EXPECT_EQ(events, (Events{Progress(target), SaveFailed(target)}));
      // No temporary file is left behind, and the target is as it was.
      EXPECT_EQ(FolderEntries(dir), previous ? std::vector<std::string>{"sheets.xlsx"} : std::vector<std::string>{});
      if (previous) {
        EXPECT_TRUE(ReadFile(target) == before) << "the previous file changed";
        EXPECT_TRUE(OpenedByOpenpyxl(dumpBefore)) << ::testing::PrintToString(dumpBefore);
        EXPECT_EQ(DumpWorkbook(target), dumpBefore);
      }
    }
  }
}

// A process killed after writing the new file but before renaming it over the old one:
// the old file is whole; only the temporary file beside it remains.
TEST_F(SaveFaults, ProcessKilledBeforeTheRenameLeavesThePreviousFile) {
  const std::string target = MakeFixture(folder, "sheets");
  const std::string before = ReadFile(target);
  const std::vector<std::string> dumpBefore = DumpWorkbook(target);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ArmSaveFault(SaveFault::KilledAtRename, folder);
    WriteAndSave(target);
    ::_exit(0);  // not reached when the save renames
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached its rename";
  EXPECT_TRUE(ReadFile(target) == before);
  EXPECT_TRUE(OpenedByOpenpyxl(dumpBefore)) << ::testing::PrintToString(dumpBefore);
  EXPECT_EQ(DumpWorkbook(target), dumpBefore);
  const std::vector<std::string> entries = FolderEntries(folder);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind(".~q", 0), 0u) << entries[0];  // the temporary file
  EXPECT_EQ(entries[1], "sheets.xlsx");
  // Its process is gone: the next save of the same target removes it.
  EXPECT_EQ(WriteAndSave(target), (Events{Progress(target), Saved(target)}));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"sheets.xlsx"});
}

// A temporary file of a save that is still running (its process is alive) is never
// removed, and one of another target is not touched either.
TEST_F(SaveFaults, LiveAndForeignTemporariesStay) {
  const std::string target = MakeFixture(folder, "sheets");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ArmSaveFault(SaveFault::KilledAtRename, folder);
    WriteAndSave(target);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::vector<std::string> entries = FolderEntries(folder);
  ASSERT_EQ(entries.size(), 2u);
  const std::string stale = entries[0];
  // The same name under this (live) process's id, and a stale one of another target.
  const std::string dead = "-" + std::to_string(child) + "-";
  std::string live = stale;
  live.replace(live.find(dead), dead.size(), "-" + std::to_string(::getpid()) + "-");
  ASSERT_EQ(::rename((folder + "/" + stale).c_str(), (folder + "/" + live).c_str()), 0);
  std::string foreign = stale;
  foreign[3] = foreign[3] == '0' ? '1' : '0';
  WriteFile(folder + "/" + foreign, "x");
  EXPECT_EQ(WriteAndSave(target), (Events{Progress(target), Saved(target)}));
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{foreign, live, "sheets.xlsx"}));
}

TEST_F(SaveFaults, ReadOnlyTargetIsRefusedAndKept) {
  const std::string target = MakeFixture(folder, "sheets");
  const std::string before = ReadFile(target);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  EXPECT_EQ(WriteAndSave(target), (Events{Progress(target), SaveFailed(target)}));
  EXPECT_TRUE(ReadFile(target) == before);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"sheets.xlsx"});
  EXPECT_TRUE(OpenedByOpenpyxl(DumpWorkbook(target)));
}

TEST_F(SaveFaults, FolderWithoutWritePermission) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits do not stop the superuser; the same failure is covered "
                    "through the C library in FailedSaveKeepsThePreviousFile";
  const std::string target = MakeFixture(folder, "sheets");
  const std::string before = ReadFile(target);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(WriteAndSave(target), (Events{Progress(target), SaveFailed(target)}));
  EXPECT_TRUE(ReadFile(target) == before);
}

TEST_F(SaveFaults, TargetThatIsAFolderIsLeftAlone) {
  const std::string target = folder + "/book.xlsx";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ::close(::creat((target + "/inside.txt").c_str(), 0644));
  // Something is there that cannot be opened: no new workbook is made to replace it.
  EXPECT_EQ(WriteAndSave(target),
            (Events{MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + target)}));
  EXPECT_EQ(FolderEntries(target), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"book.xlsx"});
}

}  // namespace
}  // namespace quillet::testing
