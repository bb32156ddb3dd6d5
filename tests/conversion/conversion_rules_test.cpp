// The pure rules of the conversion: text cutting, code padding, reference numbers, the
// investment type mapping, planning volume, qualification and output names.
#include <gtest/gtest.h>

#include "conversion/chinese_headers.h"
#include "conversion/conversion_run.h"
#include "conversion/project_rows.h"
#include "conversion/promotion_rows.h"
#include "conversion/reference_data.h"

namespace quillet::conversion {
namespace {

// Both markers are searched from the start of the text, independently of each other. In
// "x-WEST.y.z" the '-' is at 1 and the first '.' at 6, which leaves the four characters from 2 to
// 5. A missing marker, or an end marker ahead of the start marker, gives an empty text.
TEST(TextBetween, CutsBetweenFirstMarkersOfTheWholeText) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"D:\\plans\\Promo-ETRM.xlsx", "ETRM"},
      {"D:\\plans\\Promo-south.xlsx", "south"},
      {"D:\\plans\\Promo.xlsx", ""},                        // no '-'
      {"D:\\my-plans\\Promo-ETRM.xlsx", "plans\\Promo-ETRM"},  // first '-' of the path
      {"D:\\plan.2\\P-ETRM.xlsx", ""},                      // first '.' before first '-'
      {"", ""},
      {"a-b", ""},  // no '.'
      {"a-.x", ""},  // nothing between
      {"-.", ""},
      {"x-WEST.y.z", "WEST"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextBetween(c.text, "-", "."), c.expected) << c.text;
}

// The bytes of '-' and '.' lie below the range of trail bytes in code page 936, so neither marker
// can be half of a Chinese character.
TEST(TextBetween, DoubleByteCharactersAreKeptWhole) {
  // 促销-南区.xlsx and 计划-ETRM.xlsx in code page 936.
  EXPECT_EQ(TextBetween("\xB4\xD9\xCF\xFA-\xC4\xCF\xC7\xF8.xlsx", "-", "."), "\xC4\xCF\xC7\xF8");
  EXPECT_EQ(TextBetween("D:\\\xBC\xC6\xBB\xAE-ETRM.xlsx", "-", "."), "ETRM");
}

// Length alone decides, not content: "AB-45678" is padded to 18 characters like a number, while
// codes of seven or nine characters pass through unchanged.
TEST(PadProductCode, OnlyEightCharacterCodesGetTenZeros) {
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"12345678", "000000000012345678"},
      {"AB-45678", "0000000000AB-45678"},
      {"1234567", "1234567"},
      {"123456789", "123456789"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PadProductCode(c.code), c.expected) << c.code;
}

TEST(MakeUploadReference, StampFollowedByRowNumberOfAtLeastThreeDigits) {
  // The row index counts from 0 and the printed number from 1, so 41 becomes 042. Three digits are
  // a minimum: 999 becomes 1000 and makes the reference longer instead of being cut.
  EXPECT_EQ(MakeUploadReference("20240315_093012", 0), "20240315_093012001");
  EXPECT_EQ(MakeUploadReference("20240315_093012", 41), "20240315_093012042");
  EXPECT_EQ(MakeUploadReference("20240315_093012", 999), "20240315_0930121000");
  EXPECT_EQ(MakeUploadReference("", 9), "010");
}

// Builds a mapping table with these headers. Each row must supply eight values in this order,
// because the inner loop runs over the names and not over the row.
table::DataTable MappingTable(const std::vector<std::vector<std::string>>& rows) {
  const std::vector<std::string> names = {"Investment type name",
                                          "investmenttypeid",
                                          "MarketingObjectiveId",
                                          "Project/Promotion ObjectiveId",
                                          "MechanicId",
                                          "Marketing Objective Name",
                                          "Project/Promotion Objective Name",
                                          "Mechanic Name"};
  table::DataTable t("Column_");
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < names.size(); ++c)
      t.SetCellByName(names[c], static_cast<int>(r), rows[r][c], true);
  return t;
}

TEST(MapInvestmentType, LastMatchWinsCaseOfAsciiLettersIgnoredNothingTrimmed) {
  const table::DataTable map = MappingTable({
      {"Display", "T1", "M1", "P1", "X1", "mn1", "pn1", "xn1"},
      {"\xB6\xD1\xCD\xB7 Fee", "T2", "M2", "P2", "X2", "mn2", "pn2", "xn2"},  // 堆头 Fee
      {"display", "T3", "M3", "P3", "X3", "mn3", "pn3", "xn3"},
  });
  // Matches the first and the third row; the later one wins, so the order of rows in the mapping
  // table matters.
  const TypeMapping last = MapInvestmentType(map, "DISPLAY");
  EXPECT_EQ(last.investmentTypeId, "T3");
  EXPECT_EQ(last.marketingObjectiveId, "M3");
  EXPECT_EQ(last.projectObjectiveId, "P3");
  EXPECT_EQ(last.mechanicId, "X3");
  EXPECT_EQ(last.marketingObjectiveName, "mn3");
  EXPECT_EQ(last.projectObjectiveName, "pn3");
  EXPECT_EQ(last.mechanicName, "xn3");
  // The Chinese bytes have to match exactly, and only "Fee" and "fee" are treated as equal.
  EXPECT_EQ(MapInvestmentType(map, "\xB6\xD1\xCD\xB7 fee").investmentTypeId, "T2");

  for (const char* unmatched : {"Display ", " Display", "Displa", ""}) {
    const TypeMapping m = MapInvestmentType(map, unmatched);
    // Joining all seven fields lets one comparison show that none of them was filled.
    EXPECT_EQ(m.investmentTypeId + m.marketingObjectiveId + m.projectObjectiveId + m.mechanicId +
                  m.marketingObjectiveName + m.projectObjectiveName + m.mechanicName,
              "")
        << "'" << unmatched << "'";
  }
  // A table without rows or columns gives an empty mapping, not an error.
  EXPECT_EQ(MapInvestmentType(table::DataTable("Column_"), "Display").investmentTypeId, "");
}

// Reading stops at the first character that cannot continue the number, and the rest is ignored:
// "1,000" counts as 1 and gives 0.01. An exponent without digits is dropped, so "1e" is also 1,
// while "2E+2x" is 200 and gives 2.00. Text without a leading number counts as zero.
TEST(PlanningVolume, LeadingDecimalNumberTimesOneHundredthWithTwoDecimals) {
  struct Case {
    const char* amount;
    const char* expected;
  } cases[] = {
      {"250", "2.50"},   {"", "0.00"},        {"1,000", "0.01"},    {"  1234.4", "12.34"},
      {"-300", "-3.00"}, {"+40", "0.40"},     {"1e3", "10.00"},     {"1e", "0.01"},
      {"2E+2x", "2.00"}, {".5e2", "0.50"},      {"12abc", "0.12"},    {"abc", "0.00"},
      {"-", "0.00"},     {"150000000", "1500000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanningVolume(c.amount), c.expected) << c.amount;
}

// The whole text must match apart from case; the trailing blank in "24K " is enough to lose the
// qualification.
TEST(ProjectQualification, GoldAndBigSilverInEitherCase) {
  struct Case {
    const char* mechanism;
    const char* expected;
  } cases[] = {
      {"24K", "Gold"}, {"24k", "Gold"}, {"18k", "Big Silver"}, {"18K", "Big Silver"},
      {"22K", ""},     {"24K ", ""},    {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProjectQualification(c.mechanism), c.expected) << c.mechanism;
}

// One extension goes at most, and a dot that opens the name does not start one, so ".hidden" stays
// whole. If the 0x5C in the last case were taken for a separator, ".b" would look like such a name
// and would be kept.
TEST(OutputNames, OnlyTheExtensionAtTheEndOfTheNameGoes) {
  struct Case {
    const char* name;
    const char* stem;
  } cases[] = {
      {"P1.xlsx", "P1"},          {"PLAN.XLSX", "PLAN"},   {"P1.xls", "P1"},
      {"a.xlsx.xlsx", "a.xlsx"},  {"plan", "plan"},        {".hidden", ".hidden"},
      {"q1.xlsx.d\\P1", "q1.xlsx.d\\P1"},  // a dot in a folder part is no extension
      {"\x95\x5C.b", "\x95\x5C"},            // 0x5C as a trail byte is no separator
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutExtension(c.name), c.stem) << c.name;
}

TEST(OutputNames, FolderPartEndsAtTheLaterSeparator) {
  // The length includes the separator itself: "D:\plans\" is 9 characters, so the file name begins
  // at index 9.
  EXPECT_EQ(FolderPrefixLength("D:\\plans\\P1.xlsx"), 9u);
  // Both kinds of slash count, and the last of either kind decides: "D:/plans\sub/" is 13
  // characters.
  EXPECT_EQ(FolderPrefixLength("D:/plans\\sub/P1.xlsx"), 13u);
  EXPECT_EQ(FolderPrefixLength("P1.xlsx"), 0u);
  // The trail byte 0x5C of a double-byte character is no separator.
  EXPECT_EQ(FolderPrefixLength("D:\\\x95\x5C.xlsx"), 3u);
}

// The tag is the text between the first '-' and the first '.' of the whole path, compared without
// regard to case. For the last path that is "plans\Promo-ETRM" and not "ETRM", so it gets the same
// columns as a path without a tag.
TEST(PromotionChoices, FileTagChoosesTheSellInColumns) {
  struct Case {
    const char* path;
    const char* start;
    const char* end;
  } cases[] = {
      {"D:\\plans\\Promo-ETRM.xlsx", headers::kStartDay, headers::kEndDay},
      {"D:\\plans\\Promo-etrm.xlsx", headers::kStartDay, headers::kEndDay},
      {"D:\\plans\\Promo-south.xlsx", headers::kStarStartDay, headers::kStarEndDay},
      {"D:\\plans\\Promo-West.xlsx", headers::kStarStartDay, headers::kStarEndDay},
      {"D:\\plans\\Promo-NORTH.xlsx", headers::kSellInStart, headers::kSellInEnd},
      {"D:\\plans\\Promo.xlsx", headers::kSellInStart, headers::kSellInEnd},
      {"D:\\my-plans\\Promo-ETRM.xlsx", headers::kSellInStart, headers::kSellInEnd},
  };
  // Left without columns, so that the choice rests on the path alone.
  const table::DataTable input("Column_");
  for (const Case& c : cases) {
    const PromotionChoices choices = ChoosePromotionColumns(c.path, input);
    EXPECT_EQ(choices.startColumn, c.start) << c.path;
    EXPECT_EQ(choices.endColumn, c.end) << c.path;
  }
}

TEST(PromotionChoices, OptionalColumnsAreFoundWithoutRegardToCase) {
  table::DataTable input("Column_");
  input.SetCellByName("qeva project id", 0, "P-1", true);
  PromotionChoices c = ChoosePromotionColumns("a.xlsx", input);
  EXPECT_TRUE(c.hasProjectId);
  EXPECT_FALSE(c.hasCustomerName);
  input.SetCellByName(headers::kSoldToName, 0, "x", true);
  // The flags describe the table as it was at the time of the call, so the choice is made again
  // after a column is added.
  c = ChoosePromotionColumns("a.xlsx", input);
  EXPECT_TRUE(c.hasCustomerName);
}

}  // namespace
}  // namespace quillet::conversion
