// Whole-file reads and the steps of a safe replace over the POSIX API.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

namespace platform = quillet::platform;
using platform::FileProblem;

class FileSystem : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = quillet::testing::MakeTempDir("posix-files"); }
  void TearDown() override {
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
  const Case cases[] = {
      {"ten.txt", 10, true, FileProblem::None},
      {"ten.txt", 9, false, FileProblem::TooLarge},
      {"none.txt", 10, false, FileProblem::Missing},
      {"ten.txt/below", 10, false, FileProblem::Missing},
      {"sub", 10, false, FileProblem::IsFolder},
      {"pipe", 10, false, FileProblem::Missing},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(platform::NativePath("a\\b/c"), "a/b/c");
}

TEST_F(FileSystem, ReplaceKeepsTheTargetsPermissions) {
  const std::string target = folder_ + "/target.txt", temporary = folder_ + "/temp.tmp";
  quillet::testing::WriteFile(target, "old");
  chmod(target.c_str(), 0640);
  {
    platform::NewFile taken;
    EXPECT_FALSE(taken.Create(target));  // never opens an existing file
  }
  EXPECT_EQ(quillet::testing::ReadFile(target), "old");
  platform::NewFile file;
  ASSERT_TRUE(file.Create(temporary));
  EXPECT_TRUE(file.Write("new ", 4));
  EXPECT_TRUE(file.Write("bytes", 5));
  EXPECT_TRUE(file.FlushToDisk());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Write("x", 1));  // closed
  ASSERT_TRUE(platform::ReplaceFileWith(temporary, target));
  EXPECT_EQ(quillet::testing::ReadFile(target), "new bytes");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(platform::RemoveFile(target));
  EXPECT_FALSE(platform::RemoveFile(target));
}

}  // namespace
