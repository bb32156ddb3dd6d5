// Range.Find: the texts of a sheet prepared once per sheet version, so that the many
// lookups of a conversion scan prepared strings (or hit remembered answers) instead of
// rendering every cell again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object_model/cell_reference.h"
#include "engine/object_model/document.h"
#include "engine/object_model/find_answers.h"
#include "engine/object_model/trigram_index.h"

namespace quillet::engine::object_model {

struct FindRequest {
  std::u16string what;
  bool hasAfter = false;  // otherwise the search starts after the area's first cell
  int32_t afterRow = 0;
  int32_t afterColumn = 0;
  bool formulas = false;  // LookIn xlFormulas: the stored values, not the displayed texts
  bool whole = false;     // LookAt xlWhole
  bool byColumns = false; // SearchOrder xlByColumns
  bool previous = false;  // SearchDirection xlPrevious
  bool matchCase = false;
  bool matchByte = false; // false: full-width forms match their ASCII forms (Ａ = A)
};

class SheetFindCache {
 public:
  // A cell's text as the search sees it; the texts of all cells stand in search order in
  // one buffer, each between two U+0000, so that a literal key is one buffer search.
  struct Entry {
    int32_t row;
    int32_t column;
    size_t offset;  // first character in joined
    size_t length;
  };
  struct Prepared {
    // The rows (by rows) or columns (by columns) whose cells it holds: a search of an area
    // within them needs no others.
    int32_t spanFirst = 0;
    int32_t spanLast = 0;
    std::vector<Entry> entries;
    std::u16string joined;
    // For each run of three characters, the entries (by index, ascending) whose text
    // holds it; built once a sheet is searched repeatedly.
    TrigramIndex trigrams;
    bool indexed = false;
    int literalSearches = 0;

    std::u16string_view TextOf(const Entry& e) const {
      return std::u16string_view(joined).substr(e.offset, e.length);
    }
    void BuildTrigramIndex();
  };
  // The cells with a non-empty text in the area's rows (by rows) or columns (by columns),
  // ordered by column then row (byColumns) or by row then column; texts folded as the
  // request compares them (SearchForm). Prepared once and kept for later areas within
  // the same rows or columns.
  Prepared& Texts(const Document& document, const Worksheet& sheet, const FindRequest& request,
                  const CellRect& area);

  // Remembered answers, by request, for the current sheet version.
  FindAnswers& answers() { return answers_; }
  // Where a request's key is put together (kept to spare an allocation per search).
  std::u16string& keyBuffer() { return keyBuffer_; }
  // Drops everything prepared for an older version of the sheet.
  void Refresh(uint64_t version);

 private:
  uint64_t version_ = UINT64_MAX;
  static constexpr int kSlots = 16;  // order x look-in x case x width
  static constexpr size_t kPreparedPerSlot = 4;  // spans kept; the oldest goes first
  std::vector<std::unique_ptr<Prepared>> prepared_[kSlots];
  FindAnswers answers_;
  std::u16string keyBuffer_;
};

// A text as a request compares it: case folded unless matchCase, full-width ASCII forms
// and the ideographic space narrowed unless matchByte.
std::u16string SearchForm(std::u16string text, const FindRequest& request);

// The first matching cell of area in Excel's order; false when there is none.
bool FindInSheet(Document& document, const Worksheet& sheet, const CellRect& area,
                 const FindRequest& request, FoundCell& found);

}  // namespace quillet::engine::object_model
