// Whole-file reads and the steps of a safe replace over the POSIX API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace platform = quillet::platform;
using platform::FileProblem;

// Gives each test a temporary folder of its own, made before the test body and removed after it,
// so that files, links, pipes and modes set up by one test are not seen by the next. The tests
// build what they need below folder_ and then ask the platform functions about it by full path.
class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = quillet::testing::MakeTempDir("posix-files"); }
  void TearDown() override {
    // The overload with an error code reports a failed removal through it instead of throwing out
    // of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder_;
};

TEST_F(FileSystem, ReadWholeFileTellsWhyItFails) {
  quillet::testing::WriteFile(folder_ + "/ten.txt", "0123456789");
  mkdir((folder_ + "/sub").c_str(), 0755);
  // A pipe is refused at once rather than waited on.
  ASSERT_EQ(mkfifo((folder_ + "/pipe").c_str(), 0644), 0);
  struct Case {
    std::string name;
    uint64_t maxBytes;
    bool ok;
    FileProblem problem;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10 and are too large with 9. A path
  // that goes on below a plain file counts as missing, just like a name that is not there.
  const Case cases[] = {
      {"ten.txt", 10, true, FileProblem::None},
      {"ten.txt", 9, false, FileProblem::TooLarge},
      {"none.txt", 10, false, FileProblem::Missing},
      {"ten.txt/below", 10, false, FileProblem::Missing},
      {"sub", 10, false, FileProblem::IsFolder},
      {"pipe", 10, false, FileProblem::Missing},
  };
  for (const Case& c : cases) {
    // Starting with old content shows that a failed read empties the output rather than leaving it
    // as it was.
    std::string bytes = "stale";
    FileProblem problem = FileProblem::None;
    EXPECT_EQ(platform::ReadWholeFile(folder_ + "/" + c.name, c.maxBytes, bytes, problem), c.ok)
        << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
    EXPECT_EQ(bytes, c.ok ? "0123456789" : "") << c.name;
  }
}

TEST_F(FileSystem, FolderAndReadOnlyFileAreTold) {
  const std::string plain = folder_ + "/plain.txt", locked = folder_ + "/locked.txt";
  quillet::testing::WriteFile(plain, "x");
  quillet::testing::WriteFile(locked, "x");
  chmod(locked.c_str(), 0444);  // no write bit: read-only even for the superuser
  EXPECT_TRUE(platform::IsExistingFolder(folder_));
  EXPECT_FALSE(platform::IsExistingFolder(plain));
  EXPECT_FALSE(platform::IsExistingFolder(folder_ + "/none"));
  EXPECT_TRUE(platform::IsReadOnlyFile(locked));
  EXPECT_FALSE(platform::IsReadOnlyFile(plain));
  EXPECT_FALSE(platform::IsReadOnlyFile(folder_));
  EXPECT_FALSE(platform::IsReadOnlyFile(folder_ + "/none"));
  // Backslashes become slashes, and slashes already there stay.
  EXPECT_EQ(platform::NativePath("a\\b/c"), "a/b/c");
}

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type. A failed stat gives 07777, which no test expects, so a file that is not there cannot pass
// for one with the right mode.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// The steps run in the order a replace needs: create the temporary beside the target, write,
// flush, close, then move it over the target. Until that last step the target keeps its old bytes.
TEST_F(FileSystem, ReplaceKeepsTheTargetsPermissionsFromTheFirstByte) {
  const std::string target = folder_ + "/target.txt", temporary = folder_ + "/temp.tmp";
  quillet::testing::WriteFile(target, "old");
  // 0640 is neither the private 0600 nor the 0644 that a new file gets under umask 022, so finding
  // it on the temporary shows that it was taken from the target.
  chmod(target.c_str(), 0640);
  {
    platform::NewFile taken;
    EXPECT_FALSE(taken.Create(target, target));  // never opens an existing file
  }
  // The refused Create must not have truncated the file either.
  EXPECT_EQ(quillet::testing::ReadFile(target), "old");
  platform::NewFile file;
  ASSERT_TRUE(file.Create(temporary, target));
  EXPECT_EQ(ModeOf(temporary), 0640u);  // before any byte is written
  EXPECT_TRUE(file.Write("new ", 4));
  EXPECT_TRUE(file.Write("bytes", 5));
  EXPECT_TRUE(file.FlushToDisk());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Write("x", 1));  // closed
  ASSERT_TRUE(platform::ReplaceFileWith(temporary, target));
  EXPECT_EQ(quillet::testing::ReadFile(target), "new bytes");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(platform::RemoveFile(target));
  // The first call removed the name, so the second has nothing to remove and reports failure.
  EXPECT_FALSE(platform::RemoveFile(target));
}

TEST_F(FileSystem, ANewFileIsPrivateUntilItIsClosed) {
  const std::string temporary = folder_ + "/temp.tmp";
  // The umask belongs to the whole process, so the old one is kept and put back at the end. With
  // 022 the final mode is known: 0666 without 022 is 0644.
  const mode_t mask = umask(022);
  platform::NewFile file;
  // The second path names no file, so there are no permissions to copy and the temporary stays at
  // 0600 until Close.
  ASSERT_TRUE(file.Create(temporary, folder_ + "/none.txt"));
  EXPECT_EQ(ModeOf(temporary), 0600u);
  EXPECT_TRUE(file.Write("x", 1));
  EXPECT_EQ(ModeOf(temporary), 0600u);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ModeOf(temporary), 0644u);  // what any new file gets under this umask
  umask(mask);
}

TEST_F(FileSystem, WhatIsThereLinksAndStamps) {
  const std::string file = folder_ + "/file.txt", empty = folder_ + "/empty.txt";
  quillet::testing::WriteFile(file, "bytes");
  quillet::testing::WriteFile(empty, "");
  // The link texts are relative and count from the folder that holds the link, so the followed
  // path must come back with folder_ in front. "chain" needs two hops: to "link", then to
  // "file.txt".
  ASSERT_EQ(symlink("file.txt", (folder_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink("link", (folder_ + "/chain").c_str()), 0);
  ASSERT_EQ(symlink("gone.txt", (folder_ + "/dangling").c_str()), 0);
  // "nothing" is true for an empty file as well as for a missing one, and false for a folder. A
  // path that is no link comes back unchanged from FollowLinks, even if its parent folder is
  // missing, and a dangling link yields the name it points to.
  const struct {
    std::string path;
    bool nothing;
    std::string followed;
  } cases[] = {
      {file, false, file},
      {empty, true, empty},
      {folder_ + "/none.txt", true, folder_ + "/none.txt"},
      {folder_ + "/none/deeper.txt", true, folder_ + "/none/deeper.txt"},
      {folder_ + "/link", false, folder_ + "/file.txt"},
      {folder_ + "/chain", false, folder_ + "/file.txt"},
      {folder_ + "/dangling", true, folder_ + "/gone.txt"},
      {folder_, false, folder_},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::HoldsNoFile(c.path), c.nothing) << c.path;
    EXPECT_EQ(platform::FollowLinks(c.path), c.followed) << c.path;
  }
  const platform::FileStamp before = platform::StampOfFile(file);
  EXPECT_TRUE(before.exists);
  EXPECT_EQ(before.size, 5u);
  EXPECT_EQ(platform::StampOfFile(folder_ + "/link"), before);
  EXPECT_FALSE(platform::StampOfFile(folder_ + "/none.txt").exists);
  // The stamp counts nanoseconds, so dividing by 1000000000 gives seconds; five more make a clear
  // difference without waiting for the clock. UTIME_OMIT leaves the access time alone.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(before.modified / 1000000000 + 5), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);  // only the time changes
  EXPECT_NE(platform::StampOfFile(file), before);
  // Six bytes in place of five.
  quillet::testing::WriteFile(file, "longer");  // the size changes
  EXPECT_NE(platform::StampOfFile(file).size, before.size);
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(folder_, names));
  // Sorted because the test does not rely on the order of the listing. "." and ".." are not among
  // the names, while a dangling link is.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"chain", "dangling", "empty.txt", "file.txt", "link"}));
  EXPECT_TRUE(platform::IsProcessAlive(platform::CurrentProcessId()));
}

}  // namespace
