// A workbook package whose sheets all point at one deflated stream is refused before it
// is inflated, so refusing it costs about its own size in memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "automation/automation_error.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/zip/zip_writer.h"
#include "tests/engine/zip_directory_rewrite.h"

namespace quillet::engine::formats {
namespace {

constexpr int kSheets = 40;

std::string SheetXml(int rows) {
  std::string xml =
      "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
      "spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'J'; ++c)
      xml += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c>";
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// A package of kSheets sheets; with shared, every sheet's directory record points at the
// bytes of the first sheet, else each sheet is its own small entry.
std::string Package(bool shared) {
  std::string workbook =
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
      "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
      "officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
      "package/2006/relationships\">";
  for (int i = 1; i <= kSheets; ++i) {
    const std::string n = std::to_string(i);
    workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";
  zip::ZipWriter writer;
  writer.Add("[Content_Types].xml",
             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/"
             "2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>");
  writer.Add("_rels/.rels",
             "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
             "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
             "schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>");
  writer.Add("xl/workbook.xml", workbook);
  writer.Add("xl/_rels/workbook.xml.rels", rels);
  writer.Add("xl/worksheets/sheet1.xml", SheetXml(shared ? 20000 : 2), 9);
  if (!shared) {
    for (int i = 2; i <= kSheets; ++i)
      writer.Add("xl/worksheets/sheet" + std::to_string(i) + ".xml", SheetXml(2));
    return writer.Finish();
  }
  using namespace zip::testing_support;
  SplitArchive split = Split(writer.Finish());
  const DirectoryRecord first = split.Record("xl/worksheets/sheet1.xml");
  for (int i = 2; i <= kSheets; ++i) {
    DirectoryRecord copy = first;
    copy.name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
    split.records.push_back(copy);
  }
  return Join(split);
}

// Reads the package in a child process; gives the child's peak resident size in KiB and
// whether it read the workbook (1), refused it for shared bytes (0) or otherwise (2).
long PeakOfReading(const std::string& bytes, int& outcome) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 2;
    try {
      ReadXlsx(bytes);
      code = 1;
    } catch (const automation::AutomationError& e) {
      if (std::string(e.what()).find("share their data") != std::string::npos) code = 0;
    }
    _exit(code);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return usage.ru_maxrss;
}

TEST(ZipOverlap, RefusedPackageCostsAboutItsSize) {
  const std::string hostile = Package(true);
  const std::string plain = Package(false);
  int plainOutcome = -1, hostileOutcome = -1;
  const long plainPeak = PeakOfReading(plain, plainOutcome);
  const long hostilePeak = PeakOfReading(hostile, hostileOutcome);
  EXPECT_EQ(plainOutcome, 1);    // the same package without shared bytes reads
  EXPECT_EQ(hostileOutcome, 0);  // refused, with its cause
  // Each of the 40 names would inflate 20,000 rows; refused, the package costs a few
  // copies of its bytes at most.
  const long allowanceKiB = static_cast<long>(4 * hostile.size() / 1024) + 8 * 1024;
  EXPECT_LT(hostilePeak - plainPeak, allowanceKiB)
      << "file " << hostile.size() / 1024 << " KiB, peak " << hostilePeak << " KiB against "
      << plainPeak << " KiB";
}

}  // namespace
}  // namespace quillet::engine::formats
