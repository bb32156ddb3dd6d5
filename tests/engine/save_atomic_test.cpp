// A save either replaces the target with the complete new file or leaves the previous
// file as it was, with no temporary file left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "automation/automation_error.h"
#include "engine/files/atomic_file.h"
#include "engine/files/workbook_file.h"
#include "save_test_helpers.h"

namespace quillet::formats_test {
namespace {

using engine::formats::AtomicWriteFaults;
using engine::formats::SaveWorkbookFile;
using engine::formats::SetAtomicWriteFaultsForTesting;

// Saves a workbook over an existing file in a temporary folder and checks what is left on disk
// when the save fails, is refused or succeeds. The fixture puts a known previous file in place.
// The tests then compare the target's bytes to find a damaged file and list the folder to find a
// leftover temporary one. Write faults are injected through a setting that lives outside the
// fixture, so TearDown must clear it.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set, the same as an empty folder.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

std::unique_ptr<Workbook> NewContent() {
  auto book = NewBook();
  // The text has 47 characters, so a write that stops after 10 bytes really cuts it.
  PutText(*book, 0, 1, 1, u"new content that is long enough to be cut short");
  return book;
}

// Each test gets a fresh folder whose out.csv holds "previous", the content a failed save must
// leave alone.
class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("save");
    target_ = dir_ + "/out.csv";
    testing::WriteFile(target_, "previous\r\n");
  }
  void TearDown() override {
    // Without this reset, a fault set by one test would also hit the saves of the tests that run
    // after it.
    SetAtomicWriteFaultsForTesting({});
    // Gives back the write permission that the read-only case takes away.
    chmod(target_.c_str(), 0644);
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // does not fail the test.
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_, target_;
};

TEST_F(SaveFile, EachFaultKeepsThePreviousFile) {
  struct Case {
    const char* name;
    AtomicWriteFaults faults;
  };
  // The first value is the number of bytes written before the disk counts as full. Since 0 already
  // means at once, -1 stands for no limit. The two flags make the flush fail and stop the save
  // just before the rename.
  const Case cases[] = {
      {"disk full after 10 bytes", {10, false, false}},
      {"disk full at once", {0, false, false}},
      {"flush to disk fails", {-1, true, false}},
      {"dies before the rename", {-1, false, true}},
  };
  for (const Case& c : cases) {
    SetAtomicWriteFaultsForTesting(c.faults);
    auto book = NewContent();
    try {
      SaveWorkbookFile(*book, target_, engine::formats::kFormatCsv);
      // Records the failure without leaving the test, so the remaining faults are still tried.
      ADD_FAILURE() << c.name << ": the save reported success";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.scode(), automation::kExcelError1004) << c.name;
    }
    EXPECT_EQ(testing::ReadFile(target_), "previous\r\n") << c.name;
    // Only out.csv may be in the folder, even when the complete temporary file was just about to
    // be renamed.
    EXPECT_EQ(FolderEntries(dir_), std::set<std::string>{"out.csv"}) << c.name;
  }
}

TEST_F(SaveFile, BadTargetsAreRefused) {
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // returns the path to save to
  };
  const Case cases[] = {
      {"folder missing", [&] { return dir_ + "/missing/out.csv"; }},
      {"target is a folder",
       [&] {
         mkdir((dir_ + "/folder.csv").c_str(), 0755);
         return dir_ + "/folder.csv";
       }},
      {"read-only target",
       [&] {
         // A rename needs write permission on the folder, not on the file it replaces, so it would
         // not be stopped by this mode. The refusal has to come from a look at the target itself.
         chmod(target_.c_str(), 0444);
         return target_;
       }},
      {"no file name", [] { return std::string(); }},
  };
  for (const Case& c : cases) {
    std::string path = c.prepare();
    // Listed after prepare, which may itself have added folder.csv.
    auto before = FolderEntries(dir_);
    auto book = NewContent();
    EXPECT_THROW(SaveWorkbookFile(*book, path, engine::formats::kFormatCsv),
                 automation::AutomationError)
        << c.name;
    EXPECT_EQ(testing::ReadFile(target_), "previous\r\n") << c.name;
    EXPECT_EQ(FolderEntries(dir_), before) << c.name;
  }
}

// Excel's owner file: the user name as a length byte and ANSI bytes, and from byte 54 on
// as a 16-bit length and UTF-16 units, padded as Excel pads it.
std::string ExcelOwnerFile(const std::string& user) {
  // The length is a single byte, and the name must fit in the 53 bytes that follow it, or the
  // resize below would cut it.
  std::string bytes(1, static_cast<char>(user.size()));
  bytes += user;
  bytes.resize(54, ' ');
  // For Carol, byte 0 is 5, bytes 1 to 5 hold the name and spaces run to byte 53. Bytes 54 and 55
  // are the length again, low byte first, the UTF-16 units take bytes 56 to 65, and zeros fill up
  // to 165.
  bytes += static_cast<char>(user.size());
  bytes += '\0';
  // The braces matter: they make a string of the two characters, while parentheses would mean c
  // copies of a zero byte.
  for (char c : user) bytes += std::string{c, '\0'};
  bytes.resize(165, '\0');
  return bytes;
}

TEST_F(SaveFile, AFileLockedByAnotherApplicationIsNotReplaced) {
  mkdir((dir_ + "/real").c_str(), 0755);
  testing::WriteFile(dir_ + "/real/book.csv", "previous\r\n");
  // The link's target is relative, so it is resolved from the folder that holds the link.
  symlink("real/book.csv", (dir_ + "/link.csv").c_str());
  const struct {
    std::string lockFile;
    std::string bytes;
    std::string saveTo;
    // Part of the expected message. The user comes from the first field of a LibreOffice lock, or
    // from the third when the first is empty, as with bob. An empty Excel owner file still locks,
    // but names no user.
    std::string cause;
  } cases[] = {
      {".~lock.out.csv#", "Ann Lee,desk7,ann,25.12.2026 10:00,file:///home/ann;", "out.csv",
       "is locked by LibreOffice (user Ann Lee on desk7) through .~lock.out.csv#"},
      {".~lock.out.csv#", ",desk7,bob,25.12.2026 10:00,x;", "out.csv",
       "is locked by LibreOffice (user bob on desk7) through .~lock.out.csv#"},
      {"~$out.csv", ExcelOwnerFile("Carol"), "out.csv",
       "is locked by Excel (user Carol) through ~$out.csv"},
      {"~$out.csv", "", "out.csv", "is locked by Excel through ~$out.csv"},
      // Beside the file a link leads to, and beside the link itself.
      {"real/.~lock.book.csv#", "Dan,pc,dan,t,p;", "link.csv",
       "is locked by LibreOffice (user Dan on pc) through .~lock.book.csv#"},
      {".~lock.link.csv#", "Eve,pc,eve,t,p;", "link.csv",
       "is locked by LibreOffice (user Eve on pc) through .~lock.link.csv#"},
  };
  for (const auto& c : cases) {
    const std::string lock = dir_ + "/" + c.lockFile;
    testing::WriteFile(lock, c.bytes);
    auto book = NewContent();
    try {
      SaveWorkbookFile(*book, dir_ + "/" + c.saveTo, engine::formats::kFormatCsv);
      ADD_FAILURE() << c.lockFile << ": the save reported success";
    } catch (const automation::AutomationError& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing::ReadFile(target_), "previous\r\n") << c.lockFile;
    EXPECT_EQ(testing::ReadFile(dir_ + "/real/book.csv"), "previous\r\n") << c.lockFile;
    // Removes the lock so that the next case, and the save after the loop, meet no other lock than
    // their own.
    unlink(lock.c_str());
  }
  // Without a lock the same saves go through, and the link stays a link.
  auto book = NewContent();
  SaveWorkbookFile(*book, dir_ + "/link.csv", engine::formats::kFormatCsv);
  struct stat info;
  // lstat looks at the link itself, where stat would follow it and report the file behind it.
  ASSERT_EQ(lstat((dir_ + "/link.csv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_NE(testing::ReadFile(dir_ + "/real/book.csv").find("new content"), std::string::npos);
  // No temporary file is left in the folder the link leads to either.
  EXPECT_EQ(FolderEntries(dir_ + "/real"), std::set<std::string>{"book.csv"});
}

TEST_F(SaveFile, UnknownFormatCodeIsRefused) {
  auto book = NewContent();
  EXPECT_THROW(SaveWorkbookFile(*book, target_, 17), automation::AutomationError);
  EXPECT_EQ(testing::ReadFile(target_), "previous\r\n");
}

TEST_F(SaveFile, EachFormatCodeWritesItsFormat) {
  struct Case {
    int code;
    const char* name;
    std::string start;  // how the file begins
  };
  const Case cases[] = {
      {engine::formats::kFormatCsv, "out.csv", "new content"},
      {engine::formats::kFormatHtml, "out.html", "<!DOCTYPE html>"},
      {engine::formats::kFormatOpenXml, "out.xlsx", "PK\x03\x04"},
      {engine::formats::kFormatExcel8, "out.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
  };
  for (const Case& c : cases) {
    auto book = NewContent();
    SaveWorkbookFile(*book, dir_ + "/" + c.name, c.code);
    // substr accepts a file shorter than the expected start, so an empty file fails the comparison
    // instead of throwing.
    EXPECT_EQ(testing::ReadFile(dir_ + "/" + c.name).substr(0, c.start.size()), c.start)
        << c.code;
  }
  // The Open XML file is a workbook openpyxl reads.
  EXPECT_EQ(DumpXlsx(dir_ + "/out.xlsx", dir_),
            "sheet\tSheet1\nA1\ts\tnew content that is long enough to be cut short\n");
}

TEST_F(SaveFile, SuccessfulSaveReplacesTheFileAndSetsThePath) {
  // A mode other than the usual 0644, so that permissions kept from the old file can be told from
  // those of a newly created one.
  chmod(target_.c_str(), 0640);
  auto book = NewContent();
  // A '\' separates folders as '/' does.
  std::string path = dir_ + "\\out.csv";
  SaveWorkbookFile(*book, path, engine::formats::kFormatCsv);
  EXPECT_EQ(testing::ReadFile(target_), "new content that is long enough to be cut short\r\n");
  EXPECT_EQ(FolderEntries(dir_), std::set<std::string>{"out.csv"});
  // The workbook keeps the path as it was given, with the backslash, although the file was written
  // to out.csv in the folder.
  EXPECT_EQ(book->path(), path);
  EXPECT_TRUE(book->saved());
  struct stat info;
  ASSERT_EQ(stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the replaced file's permissions stay
}

}  // namespace
}  // namespace quillet::formats_test
