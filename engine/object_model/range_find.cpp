#include "engine/object_model/range_find.h"

#include <algorithm>
#include <cstdio>

#include "engine/numfmt/display_text.h"
#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

namespace {

// Beyond these the remembered answers start again.
constexpr size_t kMaxAnswers = 200000;
constexpr size_t kMaxAnswerCharacters = size_t{1} << 24;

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
  return numfmt::DisplayText(book, cell);
}

int Slot(const FindRequest& q) {
  return (q.byColumns ? 1 : 0) | (q.formulas ? 2 : 0) | (q.matchCase ? 4 : 0) |
         (q.matchByte ? 8 : 0);
}

// Position in search order.
struct Key {
  int32_t major;
  int32_t minor;
  bool operator<(const Key& o) const { return major != o.major ? major < o.major : minor < o.minor; }
};

void RequestKey(const FindRequest& q, const CellRect& area, std::u16string& key) {
  key.clear();
  auto add = [&key](int64_t n) {
    key += static_cast<char16_t>(n & 0xFFFF);
    key += static_cast<char16_t>((n >> 16) & 0xFFFF);
  };
  add(area.firstRow), add(area.firstColumn), add(area.lastRow), add(area.lastColumn);
  add(q.hasAfter ? q.afterRow : 0), add(q.hasAfter ? q.afterColumn : 0);
  add(Slot(q) | (q.whole ? 16 : 0) | (q.previous ? 32 : 0));
  key += q.what;
}

}  // namespace

void SheetFindCache::Refresh(uint64_t version) {
  if (version == version_) return;
  version_ = version;
  for (auto& slot : prepared_) slot.clear();
  answers_.Clear();
}

std::u16string SearchForm(std::u16string text, const FindRequest& request) {
  for (auto& c : text) {
    if (!request.matchByte) {
      if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
      else if (c == 0x3000) c = u' ';
    }
    if (!request.matchCase) c = FoldCase(c);
  }
  return text;
}

SheetFindCache::Prepared& SheetFindCache::Texts(const Document& document,
                                                const Worksheet& sheet,
                                                const FindRequest& request,
                                                const CellRect& area) {
  const bool byColumns = request.byColumns, formulas = request.formulas;
  const int32_t first = byColumns ? area.firstColumn : area.firstRow;
  const int32_t last = byColumns ? area.lastColumn : area.lastRow;
  auto& slot = prepared_[Slot(request)];
  // The smallest of the spans kept that holds the area's.
  Prepared* best = nullptr;
  for (const auto& p : slot)
    if (p->spanFirst <= first && last <= p->spanLast &&
        (!best || p->entries.size() < best->entries.size()))
      best = p.get();
  if (best) return *best;
  if (slot.size() >= kPreparedPerSlot) slot.erase(slot.begin());
  slot.push_back(std::make_unique<Prepared>());
  Prepared& prepared = *slot.back();
  prepared.spanFirst = first;
  prepared.spanLast = last;

  const Workbook& book = *document.model;
  // Texts first go into one buffer in sheet order (rows, then columns within a row).
  struct Pending {
    int32_t row, column;
    size_t offset, length;  // in texts
  };
  std::vector<Pending> pending;
  std::u16string texts;
  for (const auto& row : sheet.rows()) {
    if (!byColumns && (row.index < first || row.index > last)) continue;
    for (const auto& e : row.cells) {
      if (byColumns && (e.column < first || e.column > last)) continue;
      if (e.cell.kind == CellKind::Empty) continue;
      std::u16string text = formulas ? StoredText(book, e.cell) : numfmt::DisplayText(book, e.cell);
      if (text.empty()) continue;
      text = SearchForm(std::move(text), request);
      pending.push_back(Pending{row.index, e.column, texts.size(), text.size()});
      texts += text;
    }
  }
  if (byColumns && first != last)
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending& a, const Pending& b) { return a.column < b.column; });
  prepared.joined.reserve(texts.size() + pending.size() + 1);
  prepared.joined += u'\0';
  prepared.entries.reserve(pending.size());
  for (const auto& p : pending) {
    prepared.entries.push_back(Entry{p.row, p.column, prepared.joined.size(), p.length});
    prepared.joined.append(texts, p.offset, p.length);
    prepared.joined += u'\0';
  }
  return prepared;
}

namespace {
constexpr size_t kIndexThreshold = 2000;  // smaller sheets are scanned
constexpr int kSearchesBeforeIndex = 3;   // a sheet searched this often gets an index
constexpr size_t kMaxIndexedText = size_t{1} << 25;  // characters; longer texts are scanned

}  // namespace

void SheetFindCache::Prepared::BuildTrigramIndex() {
  indexed = true;
  trigrams.Build(static_cast<uint32_t>(entries.size()),
                 [this](uint32_t i) { return TextOf(entries[i]); });
}

namespace {

// The first entry with index in [from, to) that the pattern matches, among the
// candidates of the key's rarest trigram; false when the index cannot answer.
bool IndexedMatch(const SheetFindCache::Prepared& p, uint32_t from, uint32_t to,
                  const std::u16string& key, const TextPattern& pattern, const CellRect& area,
                  const SheetFindCache::Entry*& hit) {
  TrigramIndex::Holders best;
  bool any = false;
  for (size_t k = 0; k + 3 <= key.size(); ++k) {
    const TrigramIndex::Holders holders = p.trigrams.Of(TrigramIndex::Trigram(key.data() + k));
    if (!any || holders.size() < best.size()) best = holders;
    any = true;
    if (best.size() == 0) break;  // no text holds this run, so none holds the key
  }
  if (!any) return false;
  hit = nullptr;
  for (const uint32_t* it = std::lower_bound(best.begin, best.end, from);
       it != best.end && *it < to; ++it) {
    const auto& e = p.entries[*it];
    if (area.Contains(e.row, e.column) && pattern.Matches(p.TextOf(e))) {
      hit = &e;
      break;
    }
  }
  return true;
}

using Entries = std::vector<SheetFindCache::Entry>;
using EntryIt = Entries::const_iterator;

// Horspool search over UTF-16 with a skip table on the low byte of each character
// (characters sharing a low byte take the smaller shift, which keeps it exact).
class LiteralSearcher {
 public:
  explicit LiteralSearcher(std::u16string needle) : needle_(std::move(needle)) {
    const size_t m = needle_.size();
    for (auto& s : skip_) s = m;
    for (size_t i = 0; i + 1 < m; ++i) skip_[needle_[i] & 0xFF] = m - 1 - i;
  }
  const std::u16string& needle() const { return needle_; }

  // The first occurrence starting in [pos, end - m], or npos.
  size_t Find(const std::u16string& text, size_t pos, size_t end) const {
    const size_t m = needle_.size();
    if (m == 0) return pos < end ? pos : std::u16string::npos;
    const char16_t* t = text.data();
    const char16_t* n = needle_.data();
    const char16_t lastChar = n[m - 1];
    while (pos + m <= end) {
      char16_t c = t[pos + m - 1];
      if (c == lastChar && std::char_traits<char16_t>::compare(t + pos, n, m - 1) == 0)
        return pos;
      pos += skip_[c & 0xFF];
    }
    return std::u16string::npos;
  }

 private:
  std::u16string needle_;
  size_t skip_[256];
};

// The first entry of [from, to) in the area whose text holds the literal key: one search
// through the joined texts instead of one per cell.
const SheetFindCache::Entry* FirstLiteralMatch(const SheetFindCache::Prepared& p, EntryIt from,
                                               EntryIt to, const LiteralSearcher& searcher,
                                               bool whole, const CellRect& area) {
  if (from == to) return nullptr;
  // The texts of [from, to) with their separators: whole keys are searched as \0key\0.
  const size_t end = to == p.entries.end() ? p.joined.size() : to->offset;
  size_t pos = from->offset - 1;
  while (pos < end) {
    size_t hit = searcher.Find(p.joined, pos, end);
    if (hit == std::u16string::npos) return nullptr;
    size_t textStart = hit + (whole ? 1 : 0);
    // The entry holding the hit: the last one starting at or before it.
    auto it = std::upper_bound(from, to, textStart, [](size_t offset, const auto& e) {
      return offset < e.offset;
    });
    if (it == from) {  // the hit began at the separator in front of from
      pos = hit + 1;
      continue;
    }
    const auto& entry = *(it - 1);
    if (area.Contains(entry.row, entry.column)) return &entry;
    pos = entry.offset + entry.length;  // on with the next text
  }
  return nullptr;
}

}  // namespace

bool FindInSheet(Document& document, const Worksheet& sheet, const CellRect& area,
                 const FindRequest& request, FoundCell& found) {
  auto& cache = document.findCaches[&sheet];
  if (!cache) cache = std::make_shared<SheetFindCache>();
  cache->Refresh(sheet.version());

  std::u16string& requestKey = cache->keyBuffer();
  RequestKey(request, area, requestKey);
  const uint64_t requestHash = FindAnswers::Hash(requestKey);
  auto& answers = cache->answers();
  if (const FoundCell* known = answers.Find(requestKey, requestHash)) {
    found = *known;
    return found.row != 0;
  }

  auto& prepared = cache->Texts(document, sheet, request, area);
  const auto& entries = prepared.entries;
  TextPattern pattern(SearchForm(request.what, request), request.whole);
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
    return area.Contains(e.row, e.column) && pattern.Matches(prepared.TextOf(e));
  };
  const SheetFindCache::Entry* hit = nullptr;
  const std::u16string* literal = pattern.literal();
  if (!request.previous && literal && literal->find(u'\0') == std::u16string::npos) {
    // After the start cell to the end, then from the beginning back to the start cell.
    if (!prepared.indexed && entries.size() >= kIndexThreshold &&
        prepared.joined.size() <= kMaxIndexedText &&
        ++prepared.literalSearches >= kSearchesBeforeIndex)
      prepared.BuildTrigramIndex();
    auto index = [&](EntryIt it) { return static_cast<uint32_t>(it - entries.begin()); };
    if (prepared.indexed && literal->size() >= 3) {
      IndexedMatch(prepared, index(pivot), index(upper), *literal, pattern, area, hit);
      if (!hit) IndexedMatch(prepared, index(lower), index(pivot), *literal, pattern, area, hit);
    } else {
      LiteralSearcher searcher(request.whole ? u'\0' + *literal + u'\0' : *literal);
      hit = FirstLiteralMatch(prepared, pivot, upper, searcher, request.whole, area);
      if (!hit) hit = FirstLiteralMatch(prepared, lower, pivot, searcher, request.whole, area);
    }
  } else if (!request.previous) {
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
  if (answers.size() >= kMaxAnswers || answers.keyCharacters() >= kMaxAnswerCharacters)
    answers.Clear();
  answers.Add(requestKey, requestHash, found);
  return hit != nullptr;
}

}  // namespace quillet::engine::object_model
