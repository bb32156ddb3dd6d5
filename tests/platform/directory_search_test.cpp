// Directory search with wildcards in a folder made for the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/platform_settings.h"
#include "support/test_support.h"

namespace {

namespace platform = quillet::platform;
namespace posix = quillet::platform::posix;

// Names as the ANSI code page (936) writes them.
const std::string kChinese = "\xD6\xD0\xCE\xC4.xlsx";  // 中文.xlsx (UTF-8 on disk)
const std::string kBackslashTrail = "\x81\x5C";        // 乗: its trail byte is '\'
const std::string kLowercaseTrail = "\x81\x61.txt";    // 乤.txt: its trail byte is 'a'

class DirectorySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(posix::SetCodePageForTesting(936));
    folder_ = quillet::testing::MakeTempDir("posix-find");
    for (const char* file : {"b.xlsx", "A.XLSX", "c.xls", "noext", "\xE4\xB8\xAD\xE6\x96\x87.xlsx",
                             "\xE4\xB9\xA4.txt"})
      quillet::testing::WriteFile(folder_ + "/" + file, "x");
    ASSERT_EQ(mkdir((folder_ + "/sub.xlsx").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder_ + "/\xE4\xB9\x97").c_str(), 0755), 0);  // 乗
    quillet::testing::WriteFile(folder_ + "/\xE4\xB9\x97/inner.txt", "x");
  }
  void TearDown() override {
    quillet::testing::RunCommand("rm -rf '" + folder_ + "'");
    posix::SetCodePageForTesting(0);
  }

  // "name" or "name/" for folders, in the order returned; "(false)" when the search fails.
  static std::vector<std::string> Find(const std::string& search) {
    std::vector<platform::DirectoryEntry> entries;
    std::vector<std::string> names;
    if (!platform::FindFiles(search, entries)) names.push_back("(false)");
    for (const auto& e : entries) names.push_back(e.name + (e.isFolder ? "/" : ""));
    return names;
  }

  std::string folder_;
};

using Names = std::vector<std::string>;

TEST_F(DirectorySearch, PatternsCaseAndOrder) {
  struct Case {
    std::string pattern;
    Names expected;
  };
  const Case cases[] = {
      {"*.xlsx", {"A.XLSX", "b.xlsx", "sub.xlsx/", kChinese}},
      {"*.XLS", {"c.xls"}},
      {"?.xls", {"c.xls"}},
      {"B.*", {"b.xlsx"}},
      {"noext.*", {"noext"}},  // a trailing ".*" also takes names without extension
      {"*.*",
       {"./", "../", "A.XLSX", "b.xlsx", "c.xls", "noext", "sub.xlsx/", kChinese,
        kBackslashTrail + "/", kLowercaseTrail}},
      {"*", {"./", "../", "A.XLSX", "b.xlsx", "c.xls", "noext", "sub.xlsx/", kChinese,
             kBackslashTrail + "/", kLowercaseTrail}},
      {"\xD6\xD0*", {kChinese}},
      // Case folding is for ASCII letters: the trail byte 'a' of a double-byte character
      // is no letter, so the character with trail 'A' is another one.
      {"\x81\x61.TXT", {kLowercaseTrail}},
      {"\x81\x41.txt", {"(false)"}},
      {"zzz*", {"(false)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(folder_ + "/" + c.pattern), c.expected) << c.pattern;
}

TEST_F(DirectorySearch, FolderTextsAndSeparators) {
  std::string backslashed = folder_;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  struct Case {
    std::string search;
    Names expected;
  };
  const Case cases[] = {
      {backslashed + "\\*.xls", {"c.xls"}},
      {folder_ + "\\c.*", {"c.xls"}},
      // The '\' inside a double-byte character is no separator.
      {folder_ + "/" + kBackslashTrail + "\\*.txt", {"inner.txt"}},
      {folder_ + "/" + kBackslashTrail + "/inner.*", {"inner.txt"}},
      {folder_ + "/missing/*", {"(false)"}},
      {folder_ + "/c.xls/*", {"(false)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.search), c.expected) << c.search;
}

TEST_F(DirectorySearch, WithoutFolderSearchesTheCurrentFolder) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  const Names found = Find("*.xls");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(found, Names{"c.xls"});
}

}  // namespace
