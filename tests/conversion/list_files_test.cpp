// Listing the workbooks of a folder: files only, in the order the directory search gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "conversion/batch_driver.h"
#include "support/test_support.h"

namespace quillet::conversion {
namespace {

std::vector<std::string> Listed(const table::DataTable& files) {
  std::vector<std::string> paths;
  for (int r = 0; r < files.RowCount(); ++r) paths.push_back(files.GetCellByName("filepath", r));
  return paths;
}

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("listfiles");
    for (const char* name : {"b.xlsx", "a.xlsx", "C.XLSX", ".hidden.xlsx", "notes.txt", "a1.xls"})
      testing::WriteFile(dir_ + "/" + name, "x");
    ::mkdir((dir_ + "/folder.xlsx").c_str(), 0755);
    ::mkdir((dir_ + "/onlydirs").c_str(), 0755);
    ::mkdir((dir_ + "/onlydirs/sub.xlsx").c_str(), 0755);
  }
  std::string dir_;
};

TEST_F(ListFilesTest, FilesMatchingThePatternFoldersSkipped) {
  table::DataTable files("Column_");
  ASSERT_TRUE(ListFiles(dir_ + "/", "*.xlsx", files));
  EXPECT_EQ(files.ColumnCount(), 1);
  EXPECT_EQ(files.ColumnName(0), "filepath");
  // In the order of the directory search: names without regard to case.
  const std::string d = dir_ + "/";
  EXPECT_EQ(Listed(files),
            (std::vector<std::string>{d + ".hidden.xlsx", d + "a.xlsx", d + "b.xlsx", d + "C.XLSX"}));
}

TEST_F(ListFilesTest, SeparatorAddedWhenTheFolderEndsInNone) {
  table::DataTable files("Column_");
  ASSERT_TRUE(ListFiles(dir_, "a?.xls", files));
  // On Linux the separator added is '/' ('\\' is an ordinary file-name character there).
  EXPECT_EQ(Listed(files), std::vector<std::string>{dir_ + "/a1.xls"});
}

TEST_F(ListFilesTest, NothingListedGivesFalse) {
  struct Case {
    std::string folder;
    const char* pattern;
  } cases[] = {
      {dir_ + "/onlydirs/", "*.xlsx"},  // only a subfolder matches
      {dir_ + "/", "*.csv"},            // nothing matches
      {dir_ + "/missing/", "*.xlsx"},   // no such folder
      {"", "*"},                         // no folder: the root is never searched
  };
  for (const Case& c : cases) {
    table::DataTable files("Column_");
    EXPECT_FALSE(ListFiles(c.folder, c.pattern, files)) << c.folder << c.pattern;
    EXPECT_EQ(files.RowCount(), 0);
  }
}

}  // namespace
}  // namespace quillet::conversion
