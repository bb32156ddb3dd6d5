// Saves a workbook as an Open XML package. A workbook read from a package is saved
// over that package: unchanged parts are copied as stored, a changed sheet gets only
// its <sheetData> (and dimension) rewritten, and the workbook, relationship and
// content-type parts are edited only where sheets were added, renamed, reordered or
// removed. Other workbooks get a new minimal package.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"
#include "engine/xlsx/xlsx_edits.h"
#include "engine/xlsx/xlsx_package.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_sheet_rename.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "engine/xlsx/xlsx_styles_writer.h"
#include "engine/xlsx/xlsx_table_headers.h"
#include "engine/xlsx/xlsx_writer.h"
#include "engine/xml/xml_reader.h"
#include "engine/zip/deflate.h"
#include "engine/zip/zip_writer.h"

namespace quillet::engine::formats {

namespace {

using xml::XmlReader;
using Token = xml::XmlReader::Token;

constexpr const char* kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kStylesType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kWorksheetContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kStylesContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr const char* kWorkbookContent = kWorkbookContentType;
constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Fast deflate: twice the speed of the default level for about a fifth more bytes.
constexpr int kCompression = 1;

std::string Escaped(std::string_view text) {
  std::string out;
  xml::AppendEscaped(out, text);
  return out;
}

std::string EscapedName(const std::u16string& name) { return Escaped(automation::ToUtf8(name)); }

// The offset of the root element's end tag.
size_t RootEndTag(const std::string& text) {
  XmlReader reader(text);
  // The last end tag that brings the depth back to 0 is the root's. If there is none, the end of
  // the text is returned.
  size_t at = text.size();
  for (Token t = reader.Next(); t != Token::Eof; t = reader.Next())
    if (t == Token::End && reader.depth() == 0) at = reader.tokenBegin();
  return at;
}

// Edits that remove the elements named localName (with their content) whose attribute
// attr has one of the given values.
void RemoveElements(const std::string& text, std::string_view localName, std::string_view attr,
                    const std::set<std::string>& values, std::vector<TextEdit>& edits) {
  if (values.empty()) return;
  XmlReader reader(text);
  for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
    if (t != Token::Start || reader.localName() != localName) continue;
    const auto* a = reader.Find(attr);
    if (!a || !values.count(std::string(reader.Value(*a)))) continue;
    // The start is kept before Skip(), which moves the reader to the end of the element, so that
    // tokenEnd() afterwards covers the content too.
    size_t begin = reader.tokenBegin();
    reader.Skip();
    edits.push_back({begin, reader.tokenEnd(), ""});
  }
}

// The namespace prefix (with its colon) of the element whose start tag begins at tagBegin.
std::string ElementPrefix(const std::string& text, size_t tagBegin, std::string_view localName) {
  // The prefix is what stands between the opening bracket and the local name. New elements get the
  // same prefix as their neighbours, or they would fall outside the part's namespace.
  size_t at = text.find(localName, tagBegin);
  if (at == std::string::npos || at <= tagBegin + 1) return "";
  return text.substr(tagBegin + 1, at - tagBegin - 1);
}

// A <sheet> element like the original but with another name.
std::string RenamedSheetElement(const std::string& raw, const std::u16string& name) {
  XmlReader reader(raw);
  // The element is parsed on its own, and text that does not begin with a start tag is handed back
  // as it is.
  if (reader.Next() != Token::Start) return raw;
  std::string out = "<" + std::string(reader.name());
  bool named = false;
  for (const auto& a : reader.attributes()) {
    out += " " + std::string(a.name) + "=\"";
    if (a.name == "name") {
      out += EscapedName(name);
      named = true;
    } else {
      // Raw values are still escaped as they were in the part, so they are copied without another
      // round of escaping. Only the new name needs it.
      out += std::string(a.rawValue);
    }
    out += "\"";
  }
  if (!named) out += " name=\"" + EscapedName(name) + "\"";
  return out + "/>";
}

// Makes one save over an existing package. The steps of Write() don't output anything themselves:
// they collect replaced texts, new parts, new relationships and content types, and names to drop,
// keyed by part name. Assemble() then walks the old archive once and decides for each entry
// whether it is dropped, replaced or copied. Since the steps add to shared state and nothing
// resets it, an object serves for a single Write().
class PackageWriter {
 public:
  // Workbook, package and options are held by reference and must live until Write() returns.
  PackageWriter(const Workbook& workbook, const XlsxPackage& package, const XlsxWriteOptions& options)
      : workbook_(workbook), package_(package), options_(options), archive_(package.bytes) {}

  std::string Write() {
    // The order of the steps matters. MatchSheets() fills the plans and renames the later steps
    // read, and AddNewSheets() gives new sheets the ids that the workbook part refers to. The
    // relationships and content types come last because sheets, styles and dropped parts all add
    // to them.
    MatchSheets();
    WriteChangedSheets();
    AddNewSheets();
    std::set<std::string> removedRelIds;
    std::set<std::string> removedParts;
    for (size_t i = 0; i < package_.sheetEntries.size(); ++i) {
      const auto& entry = package_.sheetEntries[i];
      // A worksheet entry that no model sheet claimed was deleted, so its part and relationship
      // go. Chart sheets are not in the model and are therefore kept.
      if (entry.isWorksheet && !entryUsed_.count(i)) {
        removedRelIds.insert(entry.relId);
        removedParts.insert(entry.partName);
        structural_ = true;
      }
    }
    // A calculation chain naming formulas that are gone makes Excel repair the file.
    if (!package_.calcChainPart.empty() && (formulaDropped_ || workbook_.formulasChanged() || !removedParts.empty())) {
      removedParts.insert(package_.calcChainPart);
      // The relationship has to go with the part, or it would point at something the package no
      // longer holds.
      for (const auto& rel : WorkbookRels())
        if (rel.target == package_.calcChainPart) removedRelIds.insert(rel.id);
    }
    // This has to come before the removed sets are used below, and before UpdateContentTypes()
    // reads macrosDropped_.
    if (options_.macroFree) DropMacros(removedRelIds, removedParts);
    UpdateStyles();
    RenameSheetsInCharts();
    UpdateWorkbookPart();
    UpdateWorkbookRels(removedRelIds);
    UpdateContentTypes(removedParts);
    for (const auto& part : removedParts) dropped_.insert(part);
    return Assemble();
  }

 private:
  // What becomes of one model sheet. plans_ holds these in the model's order, so an index into it
  // is also a model sheet index. entryIndex and layoutIndex are either both set or both -1.
  struct SheetPlan {
    const Worksheet* sheet = nullptr;
    int entryIndex = -1;  // index into package.sheetEntries, -1 for a new sheet
    // Index into package_.sheets, which is a different list from the tab entries.
    int layoutIndex = -1;
    std::string partName;
    std::string relId;
    std::string sheetId;
  };

  const std::vector<Relationship>& WorkbookRels() {
    // Parsed on first use and kept. The list shows the package as it was read, without the
    // relationships this save adds or removes, and is empty when there is no relationships part.
    if (!relsLoaded_) {
      if (const auto* e = archive_.Find(package_.workbookRelsPart))
        rels_ = ParseRelationships(archive_.Extract(*e), package_.workbookPart);
      relsLoaded_ = true;
    }
    return rels_;
  }

  std::string PartText(const std::string& name) {
    // A text already replaced in this save wins, so a further edit builds on it. The spans in
    // package_ count from the part as read, so they fit only as long as that part has not been
    // replaced.
    auto replaced = replaced_.find(name);
    if (replaced != replaced_.end()) return replaced->second;
    const auto* e = archive_.Find(name);
    return e ? archive_.Extract(*e) : std::string();
  }

  void MatchSheets() {
    std::unordered_map<std::string, int> entryByPart, layoutByPart;
    // Chart sheets are left out, and emplace keeps the first entry if two name the same part.
    for (size_t i = 0; i < package_.sheetEntries.size(); ++i)
      if (package_.sheetEntries[i].isWorksheet) entryByPart.emplace(package_.sheetEntries[i].partName, int(i));
    for (size_t i = 0; i < package_.sheets.size(); ++i) layoutByPart.emplace(package_.sheets[i].partName, int(i));
    for (const auto& sheet : workbook_.sheets()) {
      SheetPlan plan;
      plan.sheet = sheet.get();
      const std::string& part = sheet->source().partName;
      auto e = entryByPart.find(part);
      auto l = layoutByPart.find(part);
      // A part can be claimed once. If two model sheets carry the same source part, the first
      // keeps it and the second is written as a new sheet, as is one without a source part.
      if (!part.empty() && e != entryByPart.end() && l != layoutByPart.end() && !entryUsed_.count(e->second)) {
        plan.entryIndex = e->second;
        plan.layoutIndex = l->second;
        plan.partName = part;
        entryUsed_.insert(e->second);
        const auto& entry = package_.sheetEntries[e->second];
        plan.relId = entry.relId;
        plan.sheetId = entry.sheetId;
        if (entry.name != sheet->name()) {
          structural_ = true;
          // Old name to new name, both in UTF-8. Each later step that rewrites sheet references in
          // formulas works from this map.
          renames_[automation::ToUtf8(entry.name)] = automation::ToUtf8(sheet->name());
        }
      } else {
        structural_ = true;
      }
      plans_.push_back(plan);
    }
    // Kept sheets in another order rewrite the tab list too.
    int last = -1;
    // Kept sheets must appear with rising entry indexes. For 0, 2, 1 the last one is lower than
    // its predecessor, so the tab list is rewritten. New sheets are skipped here because they set
    // the flag above.
    for (const auto& plan : plans_) {
      if (plan.entryIndex < 0) continue;
      if (plan.entryIndex < last) structural_ = true;
      last = plan.entryIndex;
    }
  }

  // When the job made another sheet active, the old one's tab must not stay selected
  // too (Excel would open both as a group).
  bool TabSelectionChanges(const SheetPlan& plan, size_t planIndex) const {
    int active = workbook_.activeSheet();
    // The plan's entry index and the package's activeTab both count the package's tabs, chart
    // sheets included, so they can be compared. A new active sheet has -1 there.
    bool activeChanged = active >= 0 && active < static_cast<int>(plans_.size()) &&
                         plans_[active].entryIndex != package_.activeTab;
    // Needs a plan with a layout, so callers skip new sheets first. Those get their selection when
    // they are written.
    const XlsxSheetLayout& layout = package_.sheets[plan.layoutIndex];
    bool wanted = static_cast<int>(planIndex) == active;
    // If the active tab moves from the first sheet to the third, the first loses its flag and the
    // third gains it. A second sheet that was not selected stays untouched.
    return activeChanged && wanted != layout.tabSelected && layout.sheetViewTag.found;
  }

  std::vector<TextEdit> TabSelectionEdits(const SheetPlan& plan, size_t planIndex, const std::string& original) {
    std::vector<TextEdit> edits;
    if (!TabSelectionChanges(plan, planIndex)) return edits;
    const XlsxSheetLayout& layout = package_.sheets[plan.layoutIndex];
    bool wanted = static_cast<int>(planIndex) == workbook_.activeSheet();
    if (layout.tabSelectedValue.found) {
      edits.push_back({layout.tabSelectedValue.begin, layout.tabSelectedValue.end, wanted ? "1" : "0"});
    } else if (wanted) {
      const XmlSpan& tag = layout.sheetViewTag;
      // The span ends one past the closing bracket. In a self-closing tag of 12 characters at
      // offset 0 the slash is at 10, so the attribute goes in at 10, and in an ordinary tag just
      // before the bracket.
      size_t at = original[tag.end - 2] == '/' ? tag.end - 2 : tag.end - 1;
      edits.push_back({at, at, " tabSelected=\"1\""});
    }
    return edits;
  }

  void WriteChangedSheets() {
    for (size_t planIndex = 0; planIndex < plans_.size(); ++planIndex) {
      const SheetPlan& plan = plans_[planIndex];
      if (plan.layoutIndex < 0) continue;
      const XlsxSheetLayout& layout = package_.sheets[plan.layoutIndex];
      const auto* entry = archive_.Find(layout.partName);
      if (!entry) continue;
      // A sheet whose stored bytes are gone is written from its cells.
      if (!plan.sheet->modified() && !package_.droppedParts.count(layout.partName)) {
        // With the selection unchanged and no sheet renamed there is nothing to look for, so the
        // part is not even inflated and Assemble() copies it as stored.
        if (!TabSelectionChanges(plan, planIndex) && renames_.empty()) continue;
        std::string original = archive_.Extract(*entry);
        // The same layout spans serve for the full part here and for the text without cells below,
        // because sheetViews comes before sheetData in a worksheet.
        auto edits = TabSelectionEdits(plan, planIndex, original);
        for (auto& e : RenameSheetsInPart(original, renames_)) edits.push_back(std::move(e));
        if (!edits.empty()) replaced_[layout.partName] = ApplyEdits(original, std::move(edits));
        continue;
      }
      // The part as read, without its cells: the new cells go where they stood.
      const std::string& original = layout.withoutCells;
      // A sheet without sheetData gets its cells just before the root's end tag.
      const size_t cellsAt = layout.sheetData.found ? layout.sheetData.begin : RootEndTag(original);
      SheetWriteContext context;
      context.workbook = &workbook_;
      context.sharedStringCount = package_.sharedStringCount;
      context.prefix = layout.prefix;
      context.formulaValues = &layout.formulaValues;
      context.renames = &renames_;
      // One flag per style index, filled only for packages on the 1904 date system. Otherwise the
      // list stays empty.
      if (package_.date1904)
        for (const auto& style : workbook_.styles()) context.dateStyles.push_back(numfmt::IsDateFormat(style.formatCode));
      auto dropped = DroppedFormulas(*plan.sheet, context);
      // Write() reads this flag afterwards to decide whether the calculation chain can stay.
      if (!dropped.empty()) formulaDropped_ = true;
      std::vector<TextEdit> edits = TabSelectionEdits(plan, planIndex, original);
      if (layout.dimensionRef.found)
        edits.push_back({layout.dimensionRef.begin, layout.dimensionRef.end, DimensionRef(*plan.sheet)});
      // Formulas around the cells (conditional formats, validations) follow renamed sheets.
      std::vector<TextEdit> renamed = RenameSheetsInPart(original, renames_);
      // The end of the span serves only for this length. The text being edited has no cells in it,
      // so cellsAt alone marks the place.
      const size_t expectedBytes = layout.sheetData.end - layout.sheetData.begin;
      // Deflating in pieces cuts the text at cellsAt, so an edit reaching across that point would
      // belong to neither half. In that case, or when the cells make a single piece, the part is
      // put together as plain text.
      if (SheetDataPartCount(*plan.sheet) > 1 && !Straddles(edits, cellsAt) && !Straddles(renamed, cellsAt)) {
        for (auto& e : renamed) edits.push_back(std::move(e));
        deflatedParts_[layout.partName] = DeflateInPieces(original, cellsAt, std::move(edits), *plan.sheet,
                                                          context, dropped, expectedBytes);
      } else {
        // The pieces of the cells' XML go in one after the other where the cells stood.
        for (std::string& piece : SheetDataInParts(*plan.sheet, context, dropped, expectedBytes))
          edits.push_back({cellsAt, cellsAt, std::move(piece)});
        for (auto& e : renamed) edits.push_back(std::move(e));
        replaced_[layout.partName] = ApplyEdits(original, std::move(edits));
      }
      // Reached only by sheets written from their cells, since the others kept their header texts.
      MatchTablesOf(layout.partName, *plan.sheet);
    }
  }

  // Whether an edit replaces text on both sides of at.
  static bool Straddles(const std::vector<TextEdit>& edits, size_t at) {
    // With at 100, an edit over 90 to 110 straddles, while 90 to 100 and 100 to 110 lie on one
    // side each.
    return std::any_of(edits.begin(), edits.end(), [at](const TextEdit& e) { return e.begin < at && e.end > at; });
  }

  // A large changed sheet's part, deflated as it is written: the XML before its cells,
  // each piece of the cells (deflated on the thread that wrote it) and the XML after them
  // are deflated apart and joined into one stream. The edits lie on either side of at.
  zip::DeflatedPart DeflateInPieces(const std::string& original, size_t at, std::vector<TextEdit> edits,
                                    const Worksheet& sheet, const SheetWriteContext& context,
                                    const std::unordered_set<uint64_t>& dropped, size_t expectedBytes) {
    std::vector<TextEdit> before, after;
    for (auto& e : edits) {
      // An edit that begins before the cut also ends by then, as the caller has checked with
      // Straddles().
      if (e.begin < at) {
        before.push_back(std::move(e));
      } else {
        // The tail is edited as a text of its own, so offsets are counted from the cut: with at
        // 100, an edit over 130 to 135 becomes 30 to 35.
        e.begin -= at;
        e.end -= at;
        after.push_back(std::move(e));
      }
    }
    const std::string head = ApplyEdits(std::string_view(original).substr(0, at), std::move(before));
    const std::string tail = ApplyEdits(std::string_view(original).substr(at), std::move(after));
    const std::vector<SheetDataPiece> cells =
        DeflatedSheetDataInParts(sheet, context, dropped, expectedBytes, kCompression);
    zip::DeflatedPart part;
    // Head and tail are deflated by separate calls, and only the tail passes true. A deflate
    // stream has one final block, and it must come last.
    part.bytes = zip::DeflatePiece(head, kCompression, false);
    part.crc32 = zip::Crc32(0, head.data(), head.size());
    part.size = head.size();
    for (const SheetDataPiece& piece : cells) {
      part.bytes += piece.deflated;
      // The checksum and size in a ZIP entry describe the uncompressed data, so both run over the
      // XML of each piece and not its deflated bytes. The checksum carries on from the previous
      // piece, so the order here must be that of the bytes.
      part.crc32 = zip::Crc32(part.crc32, piece.xml.data(), piece.xml.size());
      part.size += piece.xml.size();
    }
    part.bytes += zip::DeflatePiece(tail, kCompression, true);
    part.crc32 = zip::Crc32(part.crc32, tail.data(), tail.size());
    part.size += tail.size();
    part.compressedSize = part.bytes.size();
    return part;
  }

  // Tables on a changed sheet take their column names from its header cells.
  void MatchTablesOf(const std::string& sheetPart, const Worksheet& sheet) {
    // A sheet without a relationships part has no tables.
    const auto* relsEntry = archive_.Find(RelationshipsPartOf(sheetPart));
    if (!relsEntry) return;
    for (const auto& rel : ParseRelationships(archive_.Extract(*relsEntry), sheetPart)) {
      if (rel.external || !RelationshipIs(rel, "table")) continue;
      const auto* tableEntry = archive_.Find(rel.target);
      if (!tableEntry) continue;
      std::string table = archive_.Extract(*tableEntry);
      std::string matched = MatchTableHeaders(table, sheet, workbook_);
      // Equal text is not stored, which lets the table part be copied as it was. The key is the
      // entry's own name because Assemble() looks replacements up by that.
      if (matched != table) replaced_[tableEntry->name] = std::move(matched);
    }
  }

  void AddNewSheets() {
    std::set<std::string> relIds, sheetIds;
    uint64_t maxSheetId = 0;
    for (const auto& rel : WorkbookRels()) relIds.insert(rel.id);
    for (const auto& entry : package_.sheetEntries) {
      // A sheetId that is not a number counts as 0. With 1, 3 and 7 in the package the first new
      // sheet gets 8, and ids of removed sheets are not used again.
      uint64_t id = std::strtoull(entry.sheetId.c_str(), nullptr, 10);
      if (id > maxSheetId) maxSheetId = id;
    }
    int partNumber = 1, relNumber = 1;
    for (size_t planIndex = 0; planIndex < plans_.size(); ++planIndex) {
      SheetPlan& plan = plans_[planIndex];
      if (plan.entryIndex >= 0) continue;
      // The number runs on from sheet to sheet and passes over names in the package. Parts removed
      // by this save are still in the archive, so their names are avoided as well.
      do {
        plan.partName = "xl/worksheets/sheet" + std::to_string(partNumber++) + ".xml";
      } while (archive_.Find(plan.partName) || newParts_.count(plan.partName) ||
               newSheetParts_.count(plan.partName));
      do {
        plan.relId = "rId" + std::to_string(relNumber++);
      } while (relIds.count(plan.relId));
      // Recorded at once, so that neither a later sheet nor the styles relationship can take the
      // same id.
      relIds.insert(plan.relId);
      plan.sheetId = std::to_string(++maxSheetId);
      bool active = static_cast<int>(planIndex) == workbook_.activeSheet();
      zip::DeflateStream stream(kCompression);
      WriteNewWorksheet(stream, *plan.sheet, workbook_, active);
      newSheetParts_[plan.partName] = stream.Finish();
      // The leading slash makes the target absolute within the package, so it holds whatever
      // folder the workbook part is in.
      newRels_.push_back({plan.relId, kWorksheetType, "/" + plan.partName});
      newOverrides_.push_back({"/" + plan.partName, kWorksheetContent});
    }
    // UpdateStyles() carries on from this number and set. They are stored even if no sheet was
    // added, so this step has to run before it in any case.
    nextRelNumber_ = relNumber;
    relIds_ = std::move(relIds);
  }

  // Chart series name their data by sheet, pivot caches their source.
  void RenameSheetsInCharts() {
    if (renames_.empty()) return;
    for (const auto& entry : archive_.entries()) {
      const std::string& name = entry.name;
      // The length test keeps the subtraction from wrapping round for very short names. The ending
      // leaves out relationship parts, which lie in the same folders.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
      bool chart = name.find("charts/") != std::string::npos;
      bool pivotCache = name.find("pivotCacheDefinition") != std::string::npos;
      if (!chart && !pivotCache) continue;
      std::string text = archive_.Extract(entry);
      // Charts hold sheet names inside formulas, while a pivot cache needs its own routine.
      auto edits = chart ? RenameSheetsInPart(text, renames_) : RenameSheetsInPivotCache(text, renames_);
      if (!edits.empty()) replaced_[name] = ApplyEdits(text, std::move(edits));
    }
  }

  // The VBA project (and what hangs off it, such as its signature) goes.
  void DropMacros(std::set<std::string>& removedRelIds, std::set<std::string>& removedParts) {
    for (const auto& rel : WorkbookRels()) {
      if (rel.external || !RelationshipIs(rel, "vbaProject")) continue;
      removedRelIds.insert(rel.id);
      removedParts.insert(rel.target);
      std::string ownRels = RelationshipsPartOf(rel.target);
      if (const auto* e = archive_.Find(ownRels)) {
        // The targets of the project's own relationships go too, except external ones, which are
        // not parts of the package.
        for (const auto& inner : ParseRelationships(archive_.Extract(*e), rel.target))
          if (!inner.external) removedParts.insert(inner.target);
        removedParts.insert(ownRels);
      }
      macrosDropped_ = true;
    }
    // A workbook typed as macro-enabled is retyped even if it has no VBA project to remove.
    if (ContentTypeOfWorkbook().find("macroEnabled") != std::string::npos) macrosDropped_ = true;
  }

  // The content type [Content_Types].xml gives the workbook part ("" when none).
  std::string ContentTypeOfWorkbook() {
    std::string types = PartText("[Content_Types].xml");
    if (types.empty()) return "";
    XmlReader reader(types);
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      // Only Override elements are looked at. A type given by a Default for the file extension
      // does not count and yields the empty string.
      if (t != Token::Start || reader.localName() != "Override") continue;
      const auto* part = reader.Find("PartName");
      const auto* type = reader.Find("ContentType");
      if (part && type && reader.Value(*part) == "/" + package_.workbookPart) return std::string(reader.Value(*type));
    }
    return "";
  }

  void UpdateStyles() {
    // No style was added beyond those in the package, so its styles part is left as stored.
    if (workbook_.styles().size() <= package_.cellXfsCount) return;
    // Without a styles part every cell is General; only styles the job added need one.
    if (package_.stylesPart.empty() && workbook_.styles().size() <= 1) return;
    if (!package_.stylesPart.empty()) {
      if (!package_.cellXfsStartTag.found) return;
      replaced_[package_.stylesPart] = ExtendedStylesXml(PartText(package_.stylesPart), package_, workbook_);
      return;
    }
    // The package had no styles of its own: give it a new styles part.
    std::string part = "xl/styles.xml";
    // If xl/styles.xml is taken, the next names tried are styles2.xml, styles3.xml and so on.
    for (int n = 2; archive_.Find(part); ++n) part = "xl/styles" + std::to_string(n) + ".xml";
    newParts_[part] = NewStylesXml(workbook_);
    std::string relId;
    do {
      // New sheets may have used up some numbers already, so counting goes on from there and still
      // skips ids the package had.
      relId = "rId" + std::to_string(nextRelNumber_++);
    } while (relIds_.count(relId));
    newRels_.push_back({relId, kStylesType, "/" + part});
    newOverrides_.push_back({"/" + part, kStylesContent});
  }

  // The tab list as written: the model's sheets, chart sheets at their old positions.
  void UpdateWorkbookPart() {
    std::vector<const XlsxSheetEntry*> otherEntries;
    std::vector<std::string> elements;
    std::string original = PartText(package_.workbookPart);
    std::string sheetsPrefix = ElementPrefix(original, package_.sheetsElement.begin, "sheets");
    // Old tab index -> new tab index (or -1 when the sheet is gone).
    std::vector<int> newIndexOf(package_.sheetEntries.size(), -1);
    std::vector<int> tabs;  // entry index per new tab, -1 for a new sheet
    for (const auto& plan : plans_) tabs.push_back(plan.entryIndex);
    // Chart sheets are put back at their old index, or at the end if the list is now shorter. With
    // entries A, B and a chart, and B deleted, tabs starts as 0; the chart goes in at 1, giving 0,
    // 2. newIndexOf then becomes 0, -1, 1.
    for (size_t i = 0; i < package_.sheetEntries.size(); ++i)
      if (!package_.sheetEntries[i].isWorksheet) tabs.insert(tabs.begin() + std::min(i, tabs.size()), int(i));
    int activeTab = 0;
    size_t planIndex = 0;
    for (size_t tab = 0; tab < tabs.size(); ++tab) {
      int entryIndex = tabs[tab];
      // The inserted chart sheets do not disturb the order of the others, so planIndex can simply
      // advance by one for each tab that is not a chart sheet.
      bool isPlan = entryIndex < 0 || package_.sheetEntries[entryIndex].isWorksheet;
      if (entryIndex >= 0) newIndexOf[entryIndex] = int(tab);
      if (!isPlan) {
        elements.push_back(package_.sheetEntries[entryIndex].rawElement);
        continue;
      }
      const SheetPlan& plan = plans_[planIndex];
      // The model counts only its own sheets, the file counts tabs. For sheet, chart, sheet, an
      // active sheet of 1 becomes activeTab 2.
      if (int(planIndex) == workbook_.activeSheet()) activeTab = int(tab);
      ++planIndex;
      if (entryIndex >= 0) {
        const auto& entry = package_.sheetEntries[entryIndex];
        elements.push_back(entry.name == plan.sheet->name() ? entry.rawElement
                                                             : RenamedSheetElement(entry.rawElement, plan.sheet->name()));
      } else {
        // Some writers bind the relationships prefix on each <sheet>, so bind it here too.
        elements.push_back("<" + sheetsPrefix + "sheet xmlns:r=\"" + kRelationshipsNamespace + "\" name=\"" +
                           EscapedName(plan.sheet->name()) + "\" sheetId=\"" + plan.sheetId + "\" r:id=\"" +
                           plan.relId + "\"/>");
      }
    }

    std::vector<TextEdit> edits;
    // The elements built above are used only if the tab list changed. Otherwise the workbook part
    // keeps its sheets element as written.
    if (structural_) {
      std::string sheets = "<" + sheetsPrefix + "sheets>";
      for (const auto& e : elements) sheets += e;
      sheets += "</" + sheetsPrefix + "sheets>";
      edits.push_back({package_.sheetsElement.begin, package_.sheetsElement.end, std::move(sheets)});
      // This works from the old text and the index map, and its edits are applied in the same call
      // as the new tab list, so names and tabs change together.
      RemapLocalSheetIds(original, newIndexOf, edits);
      for (auto& e : RenameSheetsInPart(original, renames_)) edits.push_back(std::move(e));
    }
    // Compared even when the list itself is unchanged, since picking another active sheet is
    // enough. A workbook part with neither the attribute nor a workbookView keeps its text here.
    if (activeTab != package_.activeTab) {
      if (package_.activeTabValue.found) {
        edits.push_back({package_.activeTabValue.begin, package_.activeTabValue.end, std::to_string(activeTab)});
      } else if (package_.workbookViewTag.found) {
        const XmlSpan& tag = package_.workbookViewTag;
        size_t at = original[tag.end - 2] == '/' ? tag.end - 2 : tag.end - 1;
        edits.push_back({at, at, " activeTab=\"" + std::to_string(activeTab) + "\""});
      }
    }
    if (workbook_.needsFullCalcOnLoad()) AskForFullCalculation(original, edits);
    if (!edits.empty()) replaced_[package_.workbookPart] = ApplyEdits(original, std::move(edits));
  }

  // Formulas the engine could not calculate: Excel calculates everything on open.
  void AskForFullCalculation(const std::string& original, std::vector<TextEdit>& edits) {
    const XmlSpan& tag = package_.calcPrTag;
    if (!tag.found) {
      // An insert position of 0 means there is no place for the element, and the request is left
      // out.
      if (package_.calcPrInsertAt == 0) return;
      std::string prefix = ElementPrefix(original, package_.sheetsElement.begin, "sheets");
      edits.push_back({package_.calcPrInsertAt, package_.calcPrInsertAt, "<" + prefix + "calcPr fullCalcOnLoad=\"1\"/>"});
      return;
    }
    std::string element = original.substr(tag.begin, tag.end - tag.begin);
    size_t at = element.find("fullCalcOnLoad=");
    if (at != std::string::npos) {
      // The attribute name with its equals sign is 15 characters long, so this is the opening
      // quote, single or double. With the name at 8 the quote is at 23, and for a value of one
      // digit the closing one is at 25, so the character at 24 is replaced.
      size_t quote = at + 15;
      size_t close = element.find(element[quote], quote + 1);
      if (close == std::string::npos) return;
      element.replace(quote + 1, close - quote - 1, "1");
    } else {
      // Without the attribute it goes in before the closing bracket, or before the slash if the
      // tag closes itself.
      size_t end = element.size() - (element.size() >= 2 && element[element.size() - 2] == '/' ? 2 : 1);
      element.insert(end, " fullCalcOnLoad=\"1\"");
    }
    // The whole tag is replaced by the edited copy, so its other attributes stay as they were.
    edits.push_back({tag.begin, tag.end, element});
  }

  // Names that belong to one sheet point at it by tab index; keep them on their sheet.
  static void RemapLocalSheetIds(const std::string& text, const std::vector<int>& newIndexOf,
                                 std::vector<TextEdit>& edits) {
    XmlReader reader(text);
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      if (t != Token::Start || reader.localName() != "definedName") continue;
      const auto* a = reader.Find("localSheetId");
      if (!a) continue;
      // The value's offsets are worked out before Skip() moves the reader on from this start tag.
      size_t valueBegin = static_cast<size_t>(a->rawValue.data() - text.data());
      size_t valueEnd = valueBegin + a->rawValue.size();
      long old = std::strtol(std::string(reader.Value(*a)).c_str(), nullptr, 10);
      size_t begin = reader.tokenBegin();
      reader.Skip();
      // With a map of 0, -1, 1, a name on sheet 2 moves to 1, a name on sheet 1 is removed with
      // its content, and one on sheet 0 needs no edit. An index outside the old tab list is
      // treated like a deleted sheet.
      if (old < 0 || old >= long(newIndexOf.size()) || newIndexOf[old] < 0) {
        edits.push_back({begin, reader.tokenEnd(), ""});  // its sheet is gone
      } else if (newIndexOf[old] != old) {
        edits.push_back({valueBegin, valueEnd, std::to_string(newIndexOf[old])});
      }
    }
  }

  void UpdateWorkbookRels(const std::set<std::string>& removedRelIds) {
    if (newRels_.empty() && removedRelIds.empty()) return;
    std::string original = PartText(package_.workbookRelsPart);
    // A package without this part starts from an empty list, into which the new relationships are
    // inserted.
    if (original.empty())
      original = std::string(kXmlHeader) +
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
    std::vector<TextEdit> edits;
    RemoveElements(original, "Relationship", "Id", removedRelIds, edits);
    std::string added;
    for (const auto& rel : newRels_)
      added += "<Relationship Id=\"" + rel.id + "\" Type=\"" + rel.type + "\" Target=\"" + Escaped(rel.target) + "\"/>";
    size_t at = RootEndTag(original);
    // New entries go in just before the root's end tag, behind those that are kept.
    edits.push_back({at, at, added});
    replaced_[package_.workbookRelsPart] = ApplyEdits(original, std::move(edits));
    // Assemble() applies replacements only to entries found in the archive, so a part that was not
    // there has to be listed as new as well.
    if (!archive_.Find(package_.workbookRelsPart)) newParts_[package_.workbookRelsPart] = replaced_[package_.workbookRelsPart];
  }

  void UpdateContentTypes(const std::set<std::string>& removedParts) {
    const char* mainType = options_.mainContentType;
    // A type asked for in the options comes first. Without one, dropped macros lead to the plain
    // workbook type, and otherwise the type stays as it is.
    if (!mainType && macrosDropped_) mainType = kWorkbookContent;
    const bool retyped = mainType && ContentTypeOfWorkbook() != mainType;
    if (newOverrides_.empty() && removedParts.empty() && !retyped) return;
    const std::string name = "[Content_Types].xml";
    std::string original = PartText(name);
    if (original.empty()) return;
    std::set<std::string> removedNames;
    // PartName values start with a slash, while the part names used here do not.
    for (const auto& part : removedParts) removedNames.insert("/" + part);
    std::vector<TextEdit> edits;
    RemoveElements(original, "Override", "PartName", removedNames, edits);
    if (retyped) {
      // The workbook part takes the type of its kind (a macro-free package the plain
      // workbook type, unless it is saved as a template).
      XmlReader reader(original);
      for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
        if (t != Token::Start || reader.localName() != "Override") continue;
        const auto* part = reader.Find("PartName");
        const auto* type = reader.Find("ContentType");
        if (!part || !type || reader.Value(*part) != "/" + package_.workbookPart) continue;
        size_t begin = static_cast<size_t>(type->rawValue.data() - original.data());
        // Only the attribute's value is replaced, so the rest of the Override element stays as
        // written.
        edits.push_back({begin, begin + type->rawValue.size(), mainType});
      }
    }
    std::string added;
    for (const auto& o : newOverrides_)
      added += "<Override PartName=\"" + Escaped(o.first) + "\" ContentType=\"" + o.second + "\"/>";
    size_t at = RootEndTag(original);
    edits.push_back({at, at, added});
    replaced_[name] = ApplyEdits(original, std::move(edits));
  }

  std::string Assemble() {
    zip::ZipWriter writer;
    for (const auto& entry : archive_.entries()) {
      // The tests go from strongest to weakest: a dropped part is left out even if a replacement
      // for it exists, and a new part is held back for the second loop. Then come deflated sheets
      // and replaced texts, and only an entry with none of these is copied raw.
      if (dropped_.count(entry.name)) continue;
      if (newParts_.count(entry.name) || newSheetParts_.count(entry.name)) continue;
      auto deflated = deflatedParts_.find(entry.name);
      auto replaced = replaced_.find(entry.name);
      if (deflated != deflatedParts_.end())
        writer.AddDeflated(entry.name, deflated->second);
      else if (replaced != replaced_.end())
        writer.Add(entry.name, replaced->second, kCompression);
      else
        writer.AddRaw(archive_, entry);
    }
    // New parts in the order of their names, the sheets among them.
    std::set<std::string> names;
    for (const auto& part : newParts_) names.insert(part.first);
    for (const auto& part : newSheetParts_) names.insert(part.first);
    // The set merges both kinds of new part into one sorted list, so the same workbook gives the
    // same order of entries.
    for (const std::string& name : names) {
      auto sheet = newSheetParts_.find(name);
      if (sheet != newSheetParts_.end())
        writer.AddDeflated(name, sheet->second);
      else
        writer.Add(name, newParts_.at(name), kCompression);
    }
    return writer.Finish();
  }

  const Workbook& workbook_;
  const XlsxPackage& package_;
  const XlsxWriteOptions& options_;
  zip::ZipArchive archive_;
  bool macrosDropped_ = false;
  std::vector<SheetPlan> plans_;
  // Indexes into package_.sheetEntries that a model sheet has claimed. Write() removes the
  // worksheets not in here.
  std::set<size_t> entryUsed_;
  // Set when sheets were added, removed, renamed or reordered, which means the tab list must be
  // written anew.
  bool structural_ = false;
  bool formulaDropped_ = false;
  bool relsLoaded_ = false;
  std::vector<Relationship> rels_;
  // New uncompressed text for parts the package has, by part name. A later assignment overrides an
  // earlier one.
  std::map<std::string, std::string> replaced_;
  std::map<std::string, std::string> newParts_;
  std::map<std::string, zip::DeflatedPart> newSheetParts_;  // new sheets, deflated
  std::map<std::string, zip::DeflatedPart> deflatedParts_;  // large changed sheets, deflated
  std::set<std::string> dropped_;
  std::vector<Relationship> newRels_;
  // Part name with its leading slash, then the content type.
  std::vector<std::pair<std::string, std::string>> newOverrides_;
  std::set<std::string> relIds_;
  int nextRelNumber_ = 1;
  // Empty when no sheet was renamed, which lets several steps stop early.
  SheetRenames renames_;
};

std::string NewPackage(const Workbook& workbook, const char* mainContentType) {
  zip::ZipWriter writer;
  const auto& sheets = workbook.sheets();
  std::string types = std::string(kXmlHeader) +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
      (mainContentType ? mainContentType : kWorkbookContent) + "\"/>";
  // Sheet i is known by i + 1 throughout: in its part name, its sheetId and its relationship id.
  // These loops must agree, or the tabs would open the wrong parts.
  for (size_t i = 0; i < sheets.size(); ++i)
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) + ".xml\" ContentType=\"" +
             kWorksheetContent + "\"/>";
  types += std::string("<Override PartName=\"/xl/styles.xml\" ContentType=\"") + kStylesContent + "\"/></Types>";
  writer.Add("[Content_Types].xml", types, kCompression);
  writer.Add("_rels/.rels",
             std::string(kXmlHeader) +
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                 "Target=\"xl/workbook.xml\"/></Relationships>",
             kCompression);

  int active = workbook.activeSheet();
  // An index outside the sheet list falls back to the first sheet. The corrected value serves both
  // activeTab and the selected tab in the worksheets, so the two cannot disagree.
  if (active < 0 || active >= static_cast<int>(sheets.size())) active = 0;
  std::string book = std::string(kXmlHeader) +
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews><sheets>";
  std::string rels = std::string(kXmlHeader) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + EscapedName(sheets[i]->name()) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kWorksheetType + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  book += "</sheets>";
  // calcPr comes after sheets in the workbook schema, so it can only be added once that element is
  // closed.
  if (workbook.needsFullCalcOnLoad()) book += "<calcPr fullCalcOnLoad=\"1\"/>";
  book += "</workbook>";
  // The styles relationship takes the first id after the sheets: with three sheets it is rId4.
  rels += "<Relationship Id=\"rId" + std::to_string(sheets.size() + 1) + "\" Type=\"" + kStylesType +
          "\" Target=\"styles.xml\"/></Relationships>";
  writer.Add("xl/workbook.xml", book, kCompression);
  writer.Add("xl/_rels/workbook.xml.rels", rels, kCompression);
  writer.Add("xl/styles.xml", NewStylesXml(workbook), kCompression);
  for (size_t i = 0; i < sheets.size(); ++i)
    writer.AddStreamed("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", kCompression,
                       [&](zip::DeflateStream& stream) {
                         WriteNewWorksheet(stream, *sheets[i], workbook, static_cast<int>(i) == active);
                       });
  return writer.Finish();
}

}  // namespace

std::string WriteXlsx(const Workbook& workbook) { return WriteXlsxWithOptions(workbook, XlsxWriteOptions()); }

std::string WriteXlsxWithOptions(const Workbook& workbook, const XlsxWriteOptions& options) {
  try {
    if (workbook.sheets().empty()) automation::ThrowExcelError("a workbook must contain at least one sheet");
    // The cast gives null when the workbook has no source or one of another kind, and a new
    // package is then built.
    if (const auto* package = dynamic_cast<const XlsxPackage*>(workbook.source().get()))
      return PackageWriter(workbook, *package, options).Write();
    return NewPackage(workbook, options.mainContentType);
  } catch (const automation::AutomationError&) {
    // Errors that already carry a message for the user, such as the one for an empty workbook,
    // pass through unchanged instead of being wrapped a second time below.
    throw;
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it has to be caught before the general case to get
    // its own message.
    automation::ThrowExcelError("not enough memory to save the workbook");
  } catch (const std::exception& e) {
    automation::ThrowExcelError(std::string("the workbook could not be saved: ") + e.what());
  }
}

}  // namespace quillet::engine::formats
