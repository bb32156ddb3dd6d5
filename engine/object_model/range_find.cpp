#include "engine/object_model/range_find.h"

#include <algorithm>
#include <cstdio>

#include "engine/numfmt/display_text.h"
#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

namespace {

constexpr size_t kMaxAnswers = 200000;

// The stored value as the formula bar shows it: up to 15 significant digits.
std::u16string StoredText(const Workbook& book, const Cell& cell) {
  if (cell.kind == CellKind::Number) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", cell.number);
    std::string text(buffer);
    size_t e = text.find('E');
    if (e != std::string::npos) {
      // 1.5E+020 style exponents as Excel writes them: E+20.
      std::string mantissa = text.substr(0, e), exponent = text.substr(e + 2);
      while (exponent.size() > 2 && exponent[0] == '0') exponent.erase(0, 1);
      text = mantissa + "E" + text[e + 1] + exponent;
    }
    return std::u16string(text.begin(), text.end());
  }
  return DisplayText(book, cell);
}

int Slot(bool byColumns, bool formulas, bool matchCase) {
  return (byColumns ? 1 : 0) | (formulas ? 2 : 0) | (matchCase ? 4 : 0);
}

// Position in search order.
struct Key {
  int32_t major;
  int32_t minor;
  bool operator<(const Key& o) const { return major != o.major ? major < o.major : minor < o.minor; }
  bool operator<=(const Key& o) const { return !(o < *this); }
};

std::u16string RequestKey(const FindRequest& q, const CellRect& area) {
  std::u16string key;
  auto add = [&key](int64_t n) {
    key += static_cast<char16_t>(n & 0xFFFF);
    key += static_cast<char16_t>((n >> 16) & 0xFFFF);
  };
  add(area.firstRow), add(area.firstColumn), add(area.lastRow), add(area.lastColumn);
  add(q.hasAfter ? q.afterRow : 0), add(q.hasAfter ? q.afterColumn : 0);
  add(Slot(q.byColumns, q.formulas, q.matchCase) | (q.whole ? 8 : 0) | (q.previous ? 16 : 0));
  return key + q.what;
}

}  // namespace

void SheetFindCache::Refresh(uint64_t version) {
  if (version == version_) return;
  version_ = version;
  for (int i = 0; i < 8; ++i) {
    entries_[i].clear();
    entries_[i].shrink_to_fit();
    built_[i] = false;
  }
  answers_.clear();
}

const std::vector<SheetFindCache::Entry>& SheetFindCache::Entries(const Document& document,
                                                                  const Worksheet& sheet,
                                                                  bool byColumns, bool formulas,
                                                                  bool matchCase) {
  int slot = Slot(byColumns, formulas, matchCase);
  auto& entries = entries_[slot];
  if (built_[slot]) return entries;
  const Workbook& book = *document.model;
  for (const auto& row : sheet.rows())
    for (const auto& e : row.cells) {
      if (e.cell.kind == CellKind::Empty) continue;
      std::u16string text = formulas ? StoredText(book, e.cell) : DisplayText(book, e.cell);
      if (text.empty()) continue;
      if (!matchCase) text = FoldText(text);
      entries.push_back(Entry{row.index, e.column, std::move(text)});
    }
  if (byColumns)
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.column < b.column;
    });
  built_[slot] = true;
  return entries;
}

bool FindInSheet(Document& document, const Worksheet& sheet, const CellRect& area,
                 const FindRequest& request, FoundCell& found) {
  auto& cache = document.findCaches[&sheet];
  if (!cache) cache = std::make_shared<SheetFindCache>();
  cache->Refresh(sheet.version());

  std::u16string requestKey = RequestKey(request, area);
  auto& answers = cache->answers();
  auto known = answers.find(requestKey);
  if (known != answers.end()) {
    found = known->second;
    return found.row != 0;
  }

  const auto& entries =
      cache->Entries(document, sheet, request.byColumns, request.formulas, request.matchCase);
  TextPattern pattern(request.matchCase ? request.what : FoldText(request.what), request.whole);
  auto keyOf = [&](int32_t row, int32_t column) {
    return request.byColumns ? Key{column, row} : Key{row, column};
  };
  auto entryKey = [&](const SheetFindCache::Entry& e) { return keyOf(e.row, e.column); };
  Key first = keyOf(area.firstRow, area.firstColumn);
  Key last = keyOf(area.lastRow, area.lastColumn);
  Key start = request.hasAfter ? keyOf(request.afterRow, request.afterColumn) : first;

  // The area's cells lie between first and last in search order; within that span the
  // cells of other rows (or columns) are skipped.
  auto lower = std::lower_bound(entries.begin(), entries.end(), first,
                                [&](const auto& e, const Key& k) { return entryKey(e) < k; });
  auto upper = std::upper_bound(lower, entries.end(), last,
                                [&](const Key& k, const auto& e) { return k < entryKey(e); });
  auto pivot = std::upper_bound(lower, upper, start,
                                [&](const Key& k, const auto& e) { return k < entryKey(e); });
  auto matches = [&](const SheetFindCache::Entry& e) {
    return area.Contains(e.row, e.column) && pattern.Matches(e.text);
  };
  const SheetFindCache::Entry* hit = nullptr;
  if (!request.previous) {
    // After the start cell to the end, then from the beginning back to the start cell.
    for (auto it = pivot; it != upper && !hit; ++it)
      if (matches(*it)) hit = &*it;
    for (auto it = lower; it != pivot && !hit; ++it)
      if (matches(*it)) hit = &*it;
  } else {
    // Before the start cell back to the beginning, then from the end back to it.
    auto before = std::lower_bound(lower, upper, start,
                                   [&](const auto& e, const Key& k) { return entryKey(e) < k; });
    for (auto it = before; it != lower && !hit;)
      if (matches(*--it)) hit = &*it;
    for (auto it = upper; it != before && !hit;)
      if (matches(*--it)) hit = &*it;
  }
  found = hit ? FoundCell{hit->row, hit->column} : FoundCell{};
  if (answers.size() >= kMaxAnswers) answers.clear();
  answers.emplace(std::move(requestKey), found);
  return hit != nullptr;
}

}  // namespace quillet::engine::object_model
