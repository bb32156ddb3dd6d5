// What the module promises about the user's files, through the exports: a file that is
// there but cannot be read is never replaced, a file changed by another program is not
// saved over from memory, links keep pointing at the saved file, permissions and owners
// stay, any readable name can be saved, and names the code page cannot spell are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "endtoend/commands_support.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

using Events = std::vector<HostEvent>;
using Lines = std::vector<std::string>;

HostEvent Progress(const std::string& file) {
  return MessageEvent(1, 1, "[Quillet::Open]Success! Writing data To: " + file);
}
HostEvent Saved(const std::string& file) {
  return MessageEvent(1, 0, "[Quillet::Save]Success: " + file);
}
HostEvent SaveFailed(const std::string& file) {
  return MessageEvent(1, 1, "[Quillet::Save]Failed! Please Check File:" + file);
}
HostEvent OpenFailed(const std::string& file) {
  return MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + file);
}

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.error().empty()) << host.error();
    folder = MakeTempDir("userfiles");
  }
  // A write job of the table Name/Qty into sheet of file, saved unless told otherwise.
  Events Write(const std::string& file, const std::string& sheet, const std::string& mode = "2",
               bool autosave = true) {
    host.Table({"Name", "Qty"}, {{"w", "9"}});
    host.Option("function", "write");
    host.Option("filename", file);
    host.Option("sheet", sheet);
    host.Option("OptionMode", mode);
    host.Option("autosave", autosave ? "TRUE" : "");
    return host.Execute();
  }
  Events Read(const std::string& file, const std::string& sheet) {
    host.Option("function", "read");
    host.Option("filename", file);
    host.Option("sheet", sheet);
    return host.Execute();
  }
  TestHost host;
  std::string folder;
};

TEST_F(UserFiles, AFileThatIsThereButCannotBeOpenedIsNeverReplaced) {
  const std::string book = ReadFile(MakeFixture(folder, "sheets"));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated.xlsx", book.substr(0, book.size() / 2)},  // a download cut short
      {"text.xlsx", "Name,Qty\na,1\n"},                    // not what its name says
      {"text.xlsm", "just text"},
      {"text.xltx", "just text"},
      {"text.xltm", "just text"},
      {"damaged.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x')},
      {"binary.dat", std::string("\x01\x02\x00\x03", 4) + std::string(100, '\0')},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "/" + c.name;
    WriteFile(path, c.bytes);
    for (const char* mode : {"0", "1", "2"}) {
      EXPECT_EQ(Write(path, "Plain", mode), Events{OpenFailed(path)}) << c.name << " mode " << mode;
      EXPECT_TRUE(ReadFile(path) == c.bytes) << c.name << " was replaced";
    }
    EXPECT_EQ(Read(path, ""), Events{OpenFailed(path)}) << c.name;
  }
}

TEST_F(UserFiles, NothingThereGivesANewWorkbook) {
  // No file, an empty file and a link that leads nowhere: nothing to lose.
  const std::string missing = folder + "/missing.xlsx", empty = folder + "/empty.xlsx";
  const std::string link = folder + "/link.xlsx";
  WriteFile(empty, "");
  ASSERT_EQ(symlink("sub/target.xlsx", link.c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  for (const std::string& path : {missing, empty, link}) {
    EXPECT_EQ(Write(path, "Data"), (Events{Progress(path), Saved(path)})) << path;
    EXPECT_TRUE(Contains(DumpWorkbook(path), "A2=w")) << path;
  }
  // The link stays a link; the file it names was written.
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(Contains(DumpWorkbook(folder + "/sub/target.xlsx"), "A2=w"));
  // Mode 0 still requires a workbook.
  const std::string other = folder + "/other.xlsx";
  WriteFile(other, "");
  EXPECT_EQ(Write(other, "Data", "0"), Events{OpenFailed(other)});
}

TEST_F(UserFiles, ARelativeNameIsReadWhereItIsSaved) {
  const std::string book = MakeFixture(folder, "sheets");
  // The first job's folder becomes the working folder of the next.
  EXPECT_EQ(Write(folder + "/first.xlsx", "S"), (Events{Progress(folder + "/first.xlsx"),
                                                        Saved(folder + "/first.xlsx")}));
  EXPECT_EQ(Write("sheets.xlsx", "Plain", "1"), (Events{Progress("sheets.xlsx"), Saved("sheets.xlsx")}));
  const Lines dump = DumpWorkbook(book);
  // The user's workbook was opened and extended, not replaced by a new one.
  EXPECT_TRUE(Contains(dump, "sheet Offset"));
  EXPECT_TRUE(Contains(dump, "A2=apple"));
  EXPECT_TRUE(Contains(dump, "A4=w"));
}

TEST_F(UserFiles, AFileChangedOnDiskIsReadAgainOrNotSavedOver) {
  const std::string book = MakeFixture(folder, "sheets");
  // Read, then another program edits the file: the next job works on the new content.
  EXPECT_EQ(Read(book, "Second").back(), MessageEvent(1, 0, "[Quillet::Read]Success!"));
  FixtureScript("set '" + book + "' Second B1 edited");
  EXPECT_EQ(Write(book, "Plain", "1"), (Events{Progress(book), Saved(book)}));
  Lines dump = DumpWorkbook(book);
  EXPECT_TRUE(Contains(dump, "B1=edited"));
  EXPECT_TRUE(Contains(dump, "A4=w"));

  // Written but not saved, then edited elsewhere: the copy in memory is not saved over it.
  EXPECT_EQ(Write(book, "Plain", "1", false),
            (Events{Progress(book), MessageEvent(1, 0, "[Quillet::Write]Success!")}));
  FixtureScript("set '" + book + "' Second C1 later");
  const std::string edited = ReadFile(book);
  EXPECT_EQ(Write(book, "Plain", "1"), (Events{Progress(book), SaveFailed(book)}));
  EXPECT_TRUE(ReadFile(book) == edited);
}

TEST_F(UserFiles, PermissionsAndOwnerStay) {
  const std::string book = MakeFixture(folder, "sheets");
  ASSERT_EQ(chmod(book.c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(book.c_str(), 4321, 4322), 0);
  }
  EXPECT_EQ(Write(book, "Plain"), (Events{Progress(book), Saved(book)}));
  struct stat info;
  ASSERT_EQ(stat(book.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
}

TEST_F(UserFiles, AnyNameThatCanBeReadCanBeSaved) {
  for (size_t length : {size_t{200}, size_t{234}, size_t{250}, size_t{255}}) {
    const std::string name = std::string(length - 5, 'n') + ".xlsx";
    const std::string path = folder + "/" + name;
    EXPECT_EQ(Write(path, "Data"), (Events{Progress(path), Saved(path)})) << length;
    EXPECT_EQ(Write(path, "Data", "1"), (Events{Progress(path), Saved(path)})) << length;
    EXPECT_TRUE(Contains(DumpWorkbook(path), "A3=w")) << length;
  }
  EXPECT_EQ(Entries(folder).size(), 4u);  // no temporary file left
}

TEST_F(UserFiles, NamesTheCodePageCannotSpellAreRefused) {
  // The ANSI code page (936) has no Hangul: both names would become "?.xlsx".
  const std::string first = folder + "/\xEA\xB0\x80.xlsx";   // U+AC00
  const std::string second = folder + "/\xEB\x82\x98.xlsx";  // U+B098
  const std::string spelled = folder + "/?.xlsx";
  const std::string book = MakeFixture(folder, "sheets");
  RunCommand("cp '" + book + "' '" + spelled + "'");
  const std::string before = ReadFile(spelled);
  EXPECT_EQ(Write(first, "Plain"), Events{OpenFailed(spelled)});
  EXPECT_EQ(Read(second, "Plain"), Events{OpenFailed(spelled)});
  EXPECT_TRUE(ReadFile(spelled) == before);
  // Mode 2 on a missing file would make a new workbook: its save is refused as well.
  RunCommand("rm '" + spelled + "'");
  EXPECT_EQ(Write(first, "Plain"), Events{OpenFailed(spelled)});
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"sheets.xlsx"}));
  // A name the code page spells works as before.
  const std::string chinese = folder + "/\xE4\xB8\xAD.xlsx";  // U+4E2D
  EXPECT_EQ(Write(chinese, "Data"), (Events{Progress(chinese), Saved(chinese)}));
}

TEST_F(UserFiles, TextsStayWholeReadAndWritten) {
  const std::string book = MakeFixture(folder, "longtext");
  const std::string longText = std::string(39999, 's') + "!";
  // Read through the module: the whole text comes back.
  const Events read = Read(book, "Long");
  EXPECT_TRUE(std::find(read.begin(), read.end(), ValueEvent("Text", longText, 0)) != read.end())
      << "the long text was cut on reading";
  // A job that writes below it leaves it whole in the saved file.
  EXPECT_EQ(Write(book, "Long", "1"), (Events{Progress(book), Saved(book)}));
  const Lines dump = DumpWorkbook(book);
  EXPECT_TRUE(Contains(dump, "A2=" + longText));
  EXPECT_TRUE(Contains(dump, "A3=w"));

  // The same in a CSV file, and one with more columns than a sheet holds is refused.
  const std::string csv = folder + "/long.csv";
  WriteFile(csv, longText + ",b\n");
  EXPECT_EQ(Write(csv, "", "1"), (Events{Progress(csv), Saved(csv)}));
  EXPECT_EQ(ReadFile(csv).substr(0, longText.size() + 3), longText + ",b\r");
  const std::string wide = folder + "/wide.csv";
  std::string row;
  for (int c = 0; c <= 16384; ++c) row += "v,";
  WriteFile(wide, row + "\n");
  EXPECT_EQ(Read(wide, ""), Events{OpenFailed(wide)});
  EXPECT_EQ(Write(wide, "", "2"), Events{OpenFailed(wide)});
  EXPECT_EQ(ReadFile(wide), row + "\n");
}

TEST_F(UserFiles, ProtectedSheetsAndStructureAreRefusedAsExcelRefusesThem) {
  const std::string book = MakeFixture(folder, "protected");
  const std::string before = ReadFile(book);
  // The clear of the protected sheet fails quietly; the rows then go below its used range,
  // into locked cells: the job fails and nothing is saved.
  Events events = Write(book, "Form", "2");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().positionOrCode, 16) << ::testing::PrintToString(events);
  EXPECT_TRUE(ReadFile(book) == before);
  // No sheet is added to a workbook whose structure is protected.
  events = Write(book, "Added", "1");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().positionOrCode, 16) << ::testing::PrintToString(events);
  EXPECT_TRUE(ReadFile(book) == before);
  // A locked cell written one by one fails; the unlocked input cell is written and saved,
  // and the protection stays.
  host.Option("explicit", "1");
  host.Option("Qty", "A1");
  events = Write(book, "Form", "0");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().positionOrCode, 16) << ::testing::PrintToString(events);
  EXPECT_TRUE(ReadFile(book) == before);
  host.Option("Qty", "B2");
  host.Option("Name", "");
  EXPECT_EQ(Write(book, "Form", "0"), Events{Saved(book)});
  EXPECT_TRUE(Contains(DumpWorkbook(book), "B2=9"));
  EXPECT_EQ(FixtureScript("protection '" + book + "'"),
            (Lines{"structure 1", "sheet Form 1", "sheet Free 0"}));
}

// With the option "diagnostics" each refusal sends its cause (level 3) before the
// closing message: what failed, and why.
TEST_F(UserFiles, EachRefusalSendsItsCause) {
  host.Option("diagnostics", "1");
  const std::string book = MakeFixture(folder, "sheets");
  const std::string text = folder + "/text.xlsx";
  WriteFile(text, "a,b\n");
  const std::string hangul = folder + "/\xEA\xB0\x80.xlsx";
  const struct {
    std::string lockFile;
    std::string lockBytes;
    std::string path;
    int code;
    std::string cause;
  } cases[] = {
      {".~lock.sheets.xlsx#", "Ann,desk7,ann,t,p;", book, 1,
       "is locked by LibreOffice (user Ann on desk7) through .~lock.sheets.xlsx#"},
      {"~$sheets.xlsx", "", book, 1, "is locked by Excel through ~$sheets.xlsx"},
      {"", "", text, 19, "cannot be opened, and a new one does not replace it: '" + text +
                             "' could not be found or opened: the file is not an Open XML workbook"},
      {"", "", hangul, 19, "cannot be spelled in the ANSI code page (936)"},
  };
  for (const auto& c : cases) {
    if (!c.lockFile.empty()) WriteFile(folder + "/" + c.lockFile, c.lockBytes);
    const Events events = Write(c.path, "Plain");
    bool found = false;
    for (const HostEvent& e : events)
      found = found || (e.kind == HostEvent::Kind::Message && e.channelOrLevel == 3 &&
                        e.positionOrCode == c.code && e.text.find(c.cause) != std::string::npos);
    EXPECT_TRUE(found) << c.cause << "\n" << ::testing::PrintToString(events);
    if (!c.lockFile.empty()) std::filesystem::remove(folder + "/" + c.lockFile);
  }
}

}  // namespace
}  // namespace quillet::testing
