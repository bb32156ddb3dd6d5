// What the xlsx reader keeps of a package so that the writer can save it again: the
// file's bytes, its zip directory, and where in the workbook, sheet and style parts the
// pieces sit that a save may have to rewrite.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/model/workbook_model.h"
#include "automation/date_serial.h"
#include "engine/zip/zip_archive.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

// Where a byte range of a part sits: [begin, end).
struct XmlSpan {
  size_t begin = 0;
  size_t end = 0;
  bool found = false;
};

// One <sheet> entry of workbook.xml.
struct XlsxSheetEntry {
  std::string rawElement;  // the <sheet .../> element as written
  std::string relId;
  std::string sheetId;
  std::u16string name;
  std::string partName;    // empty for a part that is not a worksheet (chart sheet)
  bool isWorksheet = false;
};

// A worksheet part as read.
struct XlsxSheetLayout {
  std::string partName;
  XmlSpan sheetData;   // the whole <sheetData> element
  // The part's XML without its <sheetData> element, which stood at sheetData.begin (the
  // whole part when it has none). Offsets before sheetData.begin hold in both.
  std::string withoutCells;
  XmlSpan dimensionRef;  // the value of <dimension ref="...">
  std::string prefix;  // namespace prefix of the sheet's elements with its colon, or ""
  XmlSpan sheetViewTag;       // the first <sheetView> start tag
  XmlSpan tabSelectedValue;   // the value of its tabSelected attribute, when present
  bool tabSelected = false;
  // The cached value of each formula cell as read (by row << 32 | column), so the
  // writer can tell an untouched formula cell from an overwritten one.
  std::unordered_map<uint64_t, Cell> formulaValues;
};

struct XlsxPackage : SourcePackage {
  std::string bytes;
  std::unique_ptr<zip::ZipArchive> archive;  // over bytes

  std::string workbookPart;      // e.g. "xl/workbook.xml"
  std::string workbookRelsPart;  // e.g. "xl/_rels/workbook.xml.rels"
  XmlSpan sheetsElement;         // <sheets>...</sheets> in the workbook part
  XmlSpan activeTabValue;        // value of workbookView's activeTab, when present
  XmlSpan workbookViewTag;       // the first <workbookView .../> start tag
  int activeTab = 0;             // as read, counting every sheet entry
  // Dates counted from 1904 (old Mac workbooks). The model counts from 1900 as Excel's
  // object model does, so date-formatted numbers shift by automation::kDate1904Offset.
  bool date1904 = false;
  std::vector<XlsxSheetEntry> sheetEntries;  // in tab order, chart sheets included
  std::vector<XlsxSheetLayout> sheets;       // the worksheets read, in tab order

  uint32_t sharedStringCount = 0;  // texts 0..count-1 of the workbook are the file's
  std::string stylesPart;
  uint32_t cellXfsCount = 0;       // styles 0..count-1 of the workbook are the file's
  XmlSpan cellXfsStartTag;
  size_t cellXfsEndTag = 0;        // offset of </cellXfs>
  XmlSpan numFmtsStartTag;
  size_t numFmtsEndTag = 0;        // offset of </numFmts>, when numFmts is present
  size_t styleSheetContent = 0;    // just after the <styleSheet> start tag
  std::map<std::u16string, uint32_t> customFormats;  // code -> id as read
  // Read worksheets whose stored bytes were let go of (see xlsx_sheet_bytes.h): their
  // entries are empty, the file they came from, its version and its entries as read
  // tell whether a save can take them from there again.
  std::set<std::string> droppedParts;
  std::string sourceFile;
  platform::FileStamp sourceStamp;
  std::vector<zip::ZipEntry> entriesAsRead;
  std::string calcChainPart;       // "" when none
  XmlSpan calcPrTag;               // the <calcPr .../> element of the workbook part
  size_t calcPrInsertAt = 0;       // where a calcPr element would go when there is none
};

}  // namespace quillet::engine::formats
