// The embedded engine's workbook model: sheets in tab order, cells with their value kind
// and style, and what a file reader keeps so that a writer can save the file again
// without losing what the job did not change.
//
// Rows and columns are 1-based, as in Excel (A1 is row 1, column 1). Texts are UTF-16.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/text_pool.h"

namespace quillet::engine {

constexpr int32_t kMaxRows = 1048576;
constexpr int32_t kMaxColumns = 16384;

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Error };

// Cell error codes as Excel's xlErr numbers (2000 #NULL!, 2007 #DIV/0!, 2015 #VALUE!,
// 2023 #REF!, 2029 #NAME?, 2036 #NUM!, 2042 #N/A).
// Packed to 4 bytes, as the 32-bit build lays it out anyway: a sheet entry then takes 24
// bytes instead of 32 on 64-bit builds, a quarter less for every cell of a large sheet.
// `number` may then sit on a 4-byte boundary: read it by value (double{cell.number}) where
// a reference would bind to it, as in a test's EXPECT_EQ.
#pragma pack(push, 4)
struct Cell {
  CellKind kind = CellKind::Empty;
  uint32_t style = 0;    // index into Workbook::styles; 0 is the default (General)
  double number = 0.0;   // Number: the value; Boolean: 1 or 0; Error: the xlErr number
  uint32_t text = 0;     // Text: index into the workbook's texts (Workbook::TextAt)
};
#pragma pack(pop)

// How cells look: the number format of one cell style. When the workbook came from an
// .xlsx file, style i is the file's cellXfs entry i, so a writer can keep the index.
struct CellStyle {
  uint32_t numberFormatId = 0;  // built-in id, or a custom id (>= 164)
  std::u16string formatCode;    // "General", "0.00", "yyyy-mm-dd", ...
  bool locked = true;           // a cell of this style may not change on a protected sheet
};

struct CellEntry {
  int32_t column = 0;
  Cell cell;
};
static_assert(sizeof(CellEntry) == 24, "a sheet entry packs into 24 bytes");

struct Row {
  int32_t index = 0;               // 1-based sheet row
  std::vector<CellEntry> cells;    // sorted by column, no duplicates
  std::string sourceAttributes;    // row attributes as read (ht, customHeight, ...), raw XML
};

// A cell's formula as the workbook stores it.
struct CellFormula {
  std::u16string text;          // the expression without '=', as .xlsx stores it
  bool array = false;           // an array formula over the cells up to arrayLast*
  int32_t arrayLastRow = 0;
  int32_t arrayLastColumn = 0;
  int32_t sharedGroup = -1;     // a shared formula's group as read (its si), or -1
  bool sharedAnchor = false;    // this cell holds the shared formula's text
  bool asRead = false;          // the package's own XML for it still holds
  bool fromText = false;        // read from a text file (CSV): when it is no formula the
                                // engine can read, the cell keeps the text instead
};

inline uint64_t CellKey(int32_t row, int32_t column) {
  return (static_cast<uint64_t>(row) << 32) | static_cast<uint32_t>(column);
}

// What the reader of a sheet keeps for saving the sheet again: its part name in the
// package and the raw XML of the cells' formulas (by row << 32 | column).
struct SheetSource {
  std::string partName;                       // e.g. "xl/worksheets/sheet1.xml"
  std::map<uint64_t, std::string> formulas;   // raw <f>...</f> elements
};

class Worksheet {
 public:
  explicit Worksheet(std::u16string name) : name_(std::move(name)) {}

  const std::u16string& name() const { return name_; }
  void SetName(std::u16string name) { name_ = std::move(name); }

  // The cell at (row, column); a reference to an empty cell when there is none.
  const Cell& At(int32_t row, int32_t column) const;
  // Replaces the cell at (row, column) (an Empty cell with style 0 removes it), and
  // with it the cell's formula.
  void Set(int32_t row, int32_t column, const Cell& cell);
  // Stores a formula's calculated value: as Set, keeping the formula.
  void SetCalculated(int32_t row, int32_t column, const Cell& cell);
  // Removes every cell (contents and formats).
  void ClearAll();
  // Removes the cells of a rectangle (contents and formats).
  void ClearRange(int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn);

  // Bounding box of every cell that holds a value or a non-default style. False for a
  // sheet without any such cell. The answer is kept until the next Touch (code that
  // changes rows() directly calls Touch afterwards). As it may store that answer, it is
  // called as a change is: by one thread at a time, never while other threads read the
  // sheet (work split over threads takes the bounds before it starts).
  bool UsedBounds(int32_t& firstRow, int32_t& firstColumn, int32_t& lastRow,
                  int32_t& lastColumn) const;

  // Rows in ascending order (for readers, writers and bulk operations).
  std::vector<Row>& rows() { return rows_; }
  const std::vector<Row>& rows() const { return rows_; }
  // Appends a row at the end; the caller keeps rows ascending (readers use this).
  Row& AppendRow(int32_t index);

  // Increases on every change of a cell, so caches can tell whether they are stale.
  uint64_t version() const { return version_; }
  void Touch() { ++version_; modified_ = true; }
  // True once anything in the sheet changed since it was read or created.
  bool modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  SheetSource& source() { return source_; }
  const SheetSource& source() const { return source_; }

  // The formulas of the sheet's cells (by CellKey). Clearing cells removes theirs.
  std::map<uint64_t, CellFormula>& formulas() { return formulas_; }
  const std::map<uint64_t, CellFormula>& formulas() const { return formulas_; }
  // Removes the formulas of a rectangle; true when there were any.
  bool RemoveFormulas(int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn);
  // Protected: its locked cells may not change and it may not be cleared.
  bool isProtected() const { return protected_; }
  void SetProtected(bool value) { protected_ = value; }

 private:
  Row* FindRow(int32_t index);
  const Row* FindRow(int32_t index) const;

  bool ComputeUsedBounds(int32_t& firstRow, int32_t& firstColumn, int32_t& lastRow,
                         int32_t& lastColumn) const;

  std::u16string name_;
  std::vector<Row> rows_;
  uint64_t version_ = 0;
  // The last UsedBounds answer and the version it belongs to. Mutable: it is a cache of
  // what the rows give, filled by the const UsedBounds, so it is written with no lock
  // and only a thread that may change the sheet may call UsedBounds.
  struct UsedCache {
    uint64_t version = UINT64_MAX;
    size_t rowCount = 0;
    bool any = false;
    int32_t bounds[4] = {};
  };
  mutable UsedCache used_;
  bool modified_ = false;
  bool protected_ = false;
  SheetSource source_;
  std::map<uint64_t, CellFormula> formulas_;
};

// How and when the workbook is calculated (the calcPr of an .xlsx package).
struct CalcSettings {
  bool fromPackage = false;     // the package had a calcPr element
  uint32_t calcId = 0;          // the calculation engine that last calculated it (0: none)
  bool fullCalcOnLoad = false;
  bool manual = false;          // calcMode="manual"
  bool calcOnSave = true;
  bool iterate = false;
  int32_t iterateCount = 100;
  double iterateDelta = 0.001;
};

// A defined name: workbook scope (localSheet -1) or one sheet's (its tab index).
struct DefinedName {
  std::u16string name;
  int32_t localSheet = -1;
  std::u16string formula;       // without '='
};

// The package a workbook was read from (an .xlsx file): the raw file bytes, kept so
// that a save can copy every unchanged part as it was. The xlsx reader and writer
// define what it holds; everyone else only passes it along.
struct SourcePackage {
  virtual ~SourcePackage() = default;
};

class Workbook {
 public:
  Workbook();

  // Sheets in tab order.
  std::vector<std::unique_ptr<Worksheet>>& sheets() { return sheets_; }
  const std::vector<std::unique_ptr<Worksheet>>& sheets() const { return sheets_; }
  int activeSheet() const { return activeSheet_; }  // 0-based index into sheets()
  void SetActiveSheet(int index) { activeSheet_ = index; }

  // Shared text pool: cells of kind Text refer to it by index. Interning keeps equal
  // texts at one index.
  uint32_t InternText(std::u16string_view text);
  // A new index for the text, without looking for an equal one: for cells that held no
  // text before, so that no index is left behind unused (readers use it for speed).
  uint32_t AddText(std::u16string_view text);
  // New indices for the texts of a pool (left empty), taken over without a copy; the
  // index of its first text.
  uint32_t AdoptTexts(TextPool&& texts) { return texts_.Adopt(std::move(texts)); }
  // Room for this many more texts (before a bulk put).
  void ReserveTexts(size_t more) { texts_.Reserve(more); }
  // Valid as long as the workbook lives.
  std::u16string_view TextAt(uint32_t index) const { return texts_.At(index); }
  // The text as a Variant that shares the workbook's copy (and keeps it after the
  // workbook goes).
  automation::Variant TextVariantAt(uint32_t index) const { return texts_.VariantAt(index); }
  size_t TextCount() const { return texts_.size(); }

  // Cell styles; styles()[0] is General.
  std::vector<CellStyle>& styles() { return styles_; }
  const std::vector<CellStyle>& styles() const { return styles_; }
  // The index of a style with this number format, added when there is none.
  uint32_t StyleForFormat(uint32_t numberFormatId, const std::u16string& formatCode);

  // Full path of the file it was opened from or last saved to (UTF-8); empty when new.
  std::string& path() { return path_; }
  const std::string& path() const { return path_; }
  bool saved() const { return saved_; }
  void SetSaved(bool saved) { saved_ = saved; }

  std::shared_ptr<SourcePackage>& source() { return source_; }
  const std::shared_ptr<SourcePackage>& source() const { return source_; }

  CalcSettings& calcSettings() { return calc_; }
  const CalcSettings& calcSettings() const { return calc_; }
  std::vector<DefinedName>& definedNames() { return names_; }
  const std::vector<DefinedName>& definedNames() const { return names_; }
  // Set when a formula could not be calculated: the saved package asks the application
  // for a full calculation when it is opened.
  bool needsFullCalcOnLoad() const { return needsFullCalc_; }
  void SetNeedsFullCalcOnLoad(bool on) { needsFullCalc_ = on; }
  // Set when formulas were added, changed or removed since the workbook was read (the
  // package's calculation chain no longer holds).
  bool formulasChanged() const { return formulasChanged_; }
  void SetFormulasChanged(bool on) { formulasChanged_ = on; }
  // The structure is protected: no sheet may be added, renamed, moved or removed.
  bool structureProtected() const { return structureProtected_; }
  void SetStructureProtected(bool value) { structureProtected_ = value; }
  // The workbook counts dates from 1904 (old Mac workbooks). Date-formatted numbers are
  // held as serials of the 1900 system all the same; formulas calculate in the 1904 one.
  bool date1904() const { return date1904_; }
  void SetDate1904(bool value) { date1904_ = value; }

 private:
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  int activeSheet_ = 0;
  TextPool texts_;
  std::vector<CellStyle> styles_;
  std::string path_;
  bool saved_ = true;
  bool structureProtected_ = false;
  bool date1904_ = false;
  std::shared_ptr<SourcePackage> source_;
  CalcSettings calc_;
  std::vector<DefinedName> names_;
  bool needsFullCalc_ = false;
  bool formulasChanged_ = false;
};

}  // namespace quillet::engine
