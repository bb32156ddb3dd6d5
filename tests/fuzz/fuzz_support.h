// Shared pieces of the fuzz targets: a valid package built around one fuzzed part, and
// checks of what every workbook a reader returns must satisfy.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "automation/automation_error.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_writer.h"
#include "engine/model/workbook_model.h"
#include "engine/numfmt/display_text.h"
#include "engine/zip/zip_writer.h"

namespace quillet::fuzz {

using namespace quillet::engine;

// A failed check is a finding: report it and abort so libFuzzer keeps the input.
#define QUILLET_FUZZ_CHECK(cond)                                                         \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

inline const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

inline const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

inline const char* kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

inline const char* kWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

inline const char* kSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000.5</v></c>"
    "<c r=\"C1\" s=\"2\"><v>-1234.5678</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
    "<c r=\"C2\" t=\"e\"><v>#N/A</v></c><c r=\"D2\"><f>C1*2</f><v>-2469.1356</v></c></row>"
    "</sheetData></worksheet>";

inline const char* kSharedStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" uniqueCount=\"2\">"
    "<si><t>alpha</t></si><si><r><t>be</t></r><r><t>ta</t></r></si></sst>";

inline const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00;[Red]-#,##0.00\"/></numFmts>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs>"
    "</styleSheet>";

enum class FuzzedPart { Sheet, SharedStrings, Styles };

// A package whose parts are the defaults above, except the fuzzed one. Stored entries
// keep the fuzzed bytes where the reader sees them without inflating.
inline std::string PackageAround(FuzzedPart which, std::string_view fuzzed) {
  zip::ZipWriter writer;
  writer.Add("[Content_Types].xml", kContentTypes, 0);
  writer.Add("_rels/.rels", kRootRels, 0);
  writer.Add("xl/workbook.xml", kWorkbook, 0);
  writer.Add("xl/_rels/workbook.xml.rels", kWorkbookRels, 0);
  writer.Add("xl/worksheets/sheet1.xml", which == FuzzedPart::Sheet ? fuzzed : kSheet, 0);
  writer.Add("xl/sharedStrings.xml", which == FuzzedPart::SharedStrings ? fuzzed : kSharedStrings, 0);
  writer.Add("xl/styles.xml", which == FuzzedPart::Styles ? fuzzed : kStyles, 0);
  return writer.Finish();
}

// What every workbook must satisfy, whatever its file held: rows ascending within the
// sheet's bounds, cells sorted without duplicates, and every index in range. Renders
// every cell as it would be shown, which runs the number formats the file brought.
inline void CheckWorkbook(const Workbook& workbook) {
  QUILLET_FUZZ_CHECK(!workbook.styles().empty());
  for (const auto& sheet : workbook.sheets()) {
    int32_t lastRow = 0;
    for (const Row& row : sheet->rows()) {
      QUILLET_FUZZ_CHECK(row.index > lastRow && row.index <= kMaxRows);
      lastRow = row.index;
      int32_t lastColumn = 0;
      for (const CellEntry& entry : row.cells) {
        QUILLET_FUZZ_CHECK(entry.column > lastColumn && entry.column <= kMaxColumns);
        lastColumn = entry.column;
        const Cell& cell = entry.cell;
        QUILLET_FUZZ_CHECK(cell.style < workbook.styles().size());
        if (cell.kind == CellKind::Text) QUILLET_FUZZ_CHECK(cell.text < workbook.TextCount());
        (void)numfmt::DisplayText(workbook, cell);
      }
    }
  }
}

// The values of two workbooks agree cell by cell (what a save and a re-read keep).
inline void CheckSameValues(const Workbook& a, const Workbook& b) {
  QUILLET_FUZZ_CHECK(a.sheets().size() == b.sheets().size());
  for (size_t s = 0; s < a.sheets().size(); ++s) {
    const auto& ra = a.sheets()[s]->rows();
    for (const Row& row : ra)
      for (const CellEntry& e : row.cells) {
        const Cell& x = e.cell;
        const Cell& y = b.sheets()[s]->At(row.index, e.column);
        QUILLET_FUZZ_CHECK(x.kind == y.kind);
        if (x.kind == CellKind::Text) QUILLET_FUZZ_CHECK(a.TextAt(x.text) == b.TextAt(y.text));
        else if (x.kind != CellKind::Empty) QUILLET_FUZZ_CHECK(x.number == y.number);
      }
      }
}

// Everything a reading gave, exactly (texts by index, numbers by value, kept formulas),
// or the message it failed with.
inline std::string ReadingOf(const std::string& bytes, bool plainContent) {
  engine::formats::XlsxReadLimits limits;
  limits.plainContent = plainContent;
  std::unique_ptr<Workbook> book;
  try {
    book = engine::formats::ReadXlsxWithLimits(bytes, limits);
  } catch (const automation::AutomationError& e) {
    return std::string("failed: ") + e.what();
  }
  std::string out;
  for (uint32_t i = 0; i < book->TextCount(); ++i) {
    const std::u16string_view text = book->TextAt(i);
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2).push_back('\n');
  }
  for (const auto& sheet : book->sheets()) {
    for (const Row& row : sheet->rows()) {
      out += "r" + std::to_string(row.index) + row.sourceAttributes;
      for (const CellEntry& e : row.cells) {
        uint64_t bits = 0;
        const double number = e.cell.number;
        std::memcpy(&bits, &number, sizeof bits);
        out += " " + std::to_string(e.column) + ":" + std::to_string(int(e.cell.kind)) + "/" +
               std::to_string(e.cell.style) + "/" + std::to_string(e.cell.text) + "/" +
               std::to_string(bits);
      }
      out += "\n";
    }
    for (const auto& [key, formula] : sheet->source().formulas)
      out += std::to_string(key) + formula + "\n";
  }
  return out;
}

// Cells and string items read straight from the XML read as the general reading reads
// them, or fail with the same message.
inline void CheckPlainContentReadsAsGeneral(const std::string& bytes) {
  QUILLET_FUZZ_CHECK(ReadingOf(bytes, true) == ReadingOf(bytes, false));
}

// Reads a package; when it reads, saves it again (a save may refuse with Excel's error,
// never fail otherwise) and re-reads the saved bytes, which must read back with the same
// values.
inline void ReadSaveReread(std::string bytes) {
  std::unique_ptr<Workbook> first;
  try {
    first = engine::formats::ReadXlsx(std::move(bytes));
  } catch (const automation::AutomationError&) {
    return;  // refused as not a readable workbook: the expected outcome for most inputs
  }
  CheckWorkbook(*first);
  std::string saved;
  try {
    saved = engine::formats::WriteXlsx(*first);
  } catch (const automation::AutomationError&) {
    // A clean refusal: a part copied as it is stored may be beyond what the writer
    // can put in a package (sizes of zip64 entries).
    return;
  }
  std::unique_ptr<Workbook> second = engine::formats::ReadXlsx(saved);
  CheckWorkbook(*second);
  CheckSameValues(*first, *second);
}

}  // namespace quillet::fuzz
