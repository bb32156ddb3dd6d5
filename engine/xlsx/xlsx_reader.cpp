// Reads a package: the workbook part found through the package relationships, its
// sheets through the workbook's relationships, shared strings, the number formats of
// the cell styles, and every worksheet's cells (streamed, appended row by row).
#include "engine/xlsx/xlsx_reader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <exception>
#include <new>
#include <iterator>
#include <set>
#include <utility>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/bytes/find_bytes.h"
#include "engine/model/text_pool.h"
#include "engine/numfmt/display_text.h"
#include "engine/xlsx/xlsx_package.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_plain_content.h"
#include "engine/xml/xml_reader.h"
#include "platform/mutex.h"
#include "platform/parallel.h"

namespace quillet::engine::formats {

namespace {

using xml::XmlReader;
using Token = xml::XmlReader::Token;

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

size_t OffsetIn(std::string_view whole, std::string_view part) {
  return static_cast<size_t>(part.data() - whole.data());
}

bool ParseUnsigned(std::string_view text, uint32_t& value) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Threads that parse runs of rows of a large sheet while the calling thread inflates.
constexpr int kParseThreads = 8;
// Threads that parse the pieces of a large shared strings part.
constexpr int kSharedStringThreads = 8;
// A sheet's rows are cut into about this many runs, of at least this size (and at most
// the sheet piece of the limits).
constexpr uint64_t kRunsWanted = 16;
constexpr size_t kLeastRunPiece = 64u << 10;
// Of the first worksheet, at most this much is inflated ahead meanwhile.
constexpr size_t kReadAhead = 32u << 20;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a name or value read from the XML is the given one: compared here byte by byte
// (they are a few bytes) rather than by a library call, on the hot path of every cell.
template <size_t N>
bool Is(std::string_view text, const char (&name)[N]) {
  if (text.size() != N - 1) return false;
  for (size_t i = 0; i + 1 < N; ++i)
    if (text[i] != name[i]) return false;
  return true;
}

// An xsd:boolean attribute value.
bool IsTrue(std::string_view value) { return value == "1" || value == "true"; }

// The text of an <si> or <is> element: its <t>, or its runs' <t> joined; phonetic
// runs (<rPh>) are not part of the text.
void ReadRichText(XmlReader& reader, std::string& out) {
  out.clear();
  size_t container = reader.depth();
  std::string piece;
  while (true) {
    Token t = reader.Next();
    if (t == Token::End && reader.depth() < container) {
      DecodeExcelEscapes(out);
      return;
    }
    if (t == Token::Eof) throw FormatError("unexpected end of a text");
    if (t != Token::Start) continue;
    std::string_view name = reader.localName();
    if (name == "t") {
      reader.ReadText(piece);
      out += piece;
    }
    else if (name == "rPh" || name == "phoneticPr") reader.Skip();
  }
}

// Where the content of the element whose start tag the reader is on begins, for the
// plain forms read straight from the XML; its children carry the element's own prefix.
PlainContentAt ContentOf(const XmlReader& reader) {
  const std::string_view name = reader.name();
  size_t colon = 0;  // names are a few bytes: looked at here rather than by a call
  while (colon < name.size() && name[colon] != ':') ++colon;
  return PlainContentAt{
      reader.document(), reader.tokenEnd(), colon == name.size() ? std::string_view() : name.substr(0, colon + 1),
      reader.maxDepth() - reader.depth()};
}

class PackageReader {
 private:
  struct PlacedCell {
    int32_t row;
    int32_t column;
    Cell cell;
  };

  // Where the rows being read go, and the state of the row at hand. The sheet's own sink
  // appends to the sheet. A run of rows read apart (on a worker thread) collects its rows
  // and texts on its own and gives up on anything that depends on what came before it
  // (a row without its number first, cells or rows out of order, formulas, any fault):
  // such a run is then read again in order, into the sheet's sink.
  struct RowSink {
    std::vector<Row>* rows = nullptr;
    bool apart = false;
    // Apart: the inline texts (the workbook takes them when the rows are joined to the
    // sheet) and the (row, cell) places of the cells that hold them.
    TextPool texts;
    std::vector<std::pair<uint32_t, uint32_t>> inlineTexts;
    int32_t rowIndex = 0;
    int32_t column = 0;
    Row* row = nullptr;  // the row being appended, or nullptr for cells placed at the end
    std::string value;
    std::u16string text;  // an inline text, as the workbook takes it
  };
  struct GiveUp {};  // thrown where a sink apart cannot go on
  static void NeedsOrder(const RowSink& sink) {
    if (sink.apart) throw GiveUp();
  }

 public:
  PackageReader(std::string bytes, const XlsxReadLimits& limits) : limits_(limits) {
    package_ = std::make_shared<XlsxPackage>();
    package_->bytes = std::move(bytes);
    package_->archive = std::make_unique<zip::ZipArchive>(package_->bytes, limits.zip);
    workbook_ = std::make_unique<Workbook>();
  }

  std::unique_ptr<Workbook> Read() {
    FindWorkbookPart();
    std::string workbookXml = Part(package_->workbookPart, true);
    package_->workbookRelsPart = RelationshipsPartOf(package_->workbookPart);
    std::string relsXml = Part(package_->workbookRelsPart, false);
    rels_ = ParseRelationships(relsXml, package_->workbookPart);
    ReadWorkbookPart(workbookXml);
    for (const auto& rel : rels_) {
      if (RelationshipIs(rel, "sharedStrings") && !rel.external) ReadSharedStrings(rel.target);
      else if (RelationshipIs(rel, "styles") && !rel.external) ReadStyles(rel.target);
      else if (RelationshipIs(rel, "calcChain") && !rel.external) package_->calcChainPart = rel.target;
    }
    if (package_->date1904)
      for (const auto& style : workbook_->styles()) dateStyles_.push_back(numfmt::IsDateFormat(style.formatCode));
    std::set<std::string> sheetParts;
    for (const auto& entry : package_->sheetEntries) {
      if (!entry.isWorksheet) continue;
      // One part read as many sheets would multiply its memory.
      if (!sheetParts.insert(entry.partName).second) throw FormatError("two sheets share the part " + entry.partName);
      ReadWorksheet(entry);
    }
    if (workbook_->sheets().empty()) throw FormatError("the workbook has no worksheet");

    // The active tab counts chart sheets too; the model has worksheets only.
    int active = 0, worksheetIndex = 0;
    for (int i = 0; i < static_cast<int>(package_->sheetEntries.size()); ++i) {
      if (i == package_->activeTab) active = package_->sheetEntries[i].isWorksheet ? worksheetIndex : 0;
      if (package_->sheetEntries[i].isWorksheet) ++worksheetIndex;
    }
    workbook_->SetActiveSheet(active);
    // Names of one sheet's scope: from the package's tab index to the model's.
    auto& names = workbook_->definedNames();
    for (auto it = names.begin(); it != names.end();) {
      int32_t tab = it->localSheet;
      if (tab < 0) { ++it; continue; }
      int32_t index = -1, worksheets = 0;
      for (int32_t i = 0; i < static_cast<int32_t>(package_->sheetEntries.size()); ++i) {
        if (i == tab && package_->sheetEntries[i].isWorksheet) index = worksheets;
        if (package_->sheetEntries[i].isWorksheet) ++worksheets;
      }
      if (index < 0) {
        it = names.erase(it);
      } else {
        it->localSheet = index;
        ++it;
      }
    }
    workbook_->source() = package_;
    return std::move(workbook_);
  }

 private:
  // The text of a part; "" for a missing optional part.
  std::string Part(const std::string& name, bool required) {
    const zip::ZipEntry* entry = package_->archive->Find(name);
    if (!entry) {
      if (required) throw FormatError("the package has no part " + name);
      return std::string();
    }
    return package_->archive->Extract(*entry);
  }

  void FindWorkbookPart() {
    std::string rootRels = Part("_rels/.rels", false);
    for (const auto& rel : ParseRelationships(rootRels, ""))
      if (RelationshipIs(rel, "officeDocument") && !rel.external) {
        package_->workbookPart = rel.target;
        break;
      }
    if (package_->workbookPart.empty()) {
      if (!package_->archive->Find("xl/workbook.xml")) throw FormatError("the package holds no workbook");
      package_->workbookPart = "xl/workbook.xml";
    }
  }

  const Relationship* FindRel(std::string_view id) const {
    for (const auto& rel : rels_)
      if (rel.id == id) return &rel;
    return nullptr;
  }

  void ReadWorkbookPart(const std::string& text) {
    XmlReader reader(text, limits_.maxXmlDepth);
    bool inSheets = false;
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      if ((t == Token::End && reader.depth() == 1) || (t == Token::Start && reader.depth() == 2 && reader.selfClosing())) {
        // calcPr follows these elements of the workbook part.
        std::string_view n = reader.localName();
        if (n == "sheets" || n == "functionGroups" || n == "externalReferences" || n == "definedNames")
          package_->calcPrInsertAt = std::max(package_->calcPrInsertAt, reader.tokenEnd());
      }
      if (t == Token::End) {
        if (inSheets && reader.localName() == "sheets") {
          package_->sheetsElement.end = reader.tokenEnd();
          inSheets = false;
        }
        continue;
      }
      if (t != Token::Start) continue;
      std::string_view name = reader.localName();
      if (name == "sheets" && reader.depth() == 2) {
        package_->sheetsElement = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
        inSheets = !reader.selfClosing();
      } else if (name == "sheet" && inSheets) {
        XlsxSheetEntry entry;
        entry.rawElement = text.substr(reader.tokenBegin(), reader.tokenEnd() - reader.tokenBegin());
        if (!reader.selfClosing()) {
          size_t begin = reader.tokenBegin();
          const auto* nameAttr = reader.Find("name");
          if (nameAttr) entry.name = automation::ToUtf16(reader.Value(*nameAttr));
          if (const auto* a = reader.Find("sheetId")) entry.sheetId = std::string(reader.Value(*a));
          if (const auto* a = reader.Find("id", true)) entry.relId = std::string(reader.Value(*a));
          reader.Skip();
          entry.rawElement = text.substr(begin, reader.tokenEnd() - begin);
        } else {
          if (const auto* a = reader.Find("name")) entry.name = automation::ToUtf16(reader.Value(*a));
          if (const auto* a = reader.Find("sheetId")) entry.sheetId = std::string(reader.Value(*a));
          if (const auto* a = reader.Find("id", true)) entry.relId = std::string(reader.Value(*a));
        }
        const Relationship* rel = FindRel(entry.relId);
        if (rel && !rel->external && RelationshipIs(*rel, "worksheet")) {
          entry.isWorksheet = true;
          entry.partName = rel->target;
        }
        package_->sheetEntries.push_back(std::move(entry));
      } else if (name == "calcPr" && reader.depth() == 2) {
        ReadCalcSettings(reader);
        package_->calcPrTag = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
      } else if (name == "definedName" && reader.depth() == 3) {
        DefinedName defined;
        if (const auto* a = reader.Find("name")) defined.name = automation::ToUtf16(reader.Value(*a));
        int32_t localTab = -1;
        if (const auto* a = reader.Find("localSheetId")) {
          uint32_t tab = 0;
          if (ParseUnsigned(reader.Value(*a), tab) && tab < 65536) localTab = static_cast<int32_t>(tab);
        }
        std::string formula = reader.ReadText();
        defined.formula = automation::ToUtf16(formula);
        defined.localSheet = localTab;
        if (!defined.name.empty()) workbook_->definedNames().push_back(std::move(defined));
      } else if (name == "workbookProtection" && reader.depth() == 2) {
        if (const auto* a = reader.Find("lockStructure")) workbook_->SetStructureProtected(IsTrue(reader.Value(*a)));
      } else if (name == "workbookPr" && reader.depth() == 2) {
        if (const auto* a = reader.Find("date1904")) {
          std::string_view v = reader.Value(*a);
          package_->date1904 = v == "1" || v == "true";
          workbook_->SetDate1904(package_->date1904);
        }
      } else if (name == "workbookView" && !package_->workbookViewTag.found) {
        package_->workbookViewTag = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
        if (const auto* a = reader.Find("activeTab")) {
          size_t begin = OffsetIn(text, a->rawValue);
          package_->activeTabValue = XmlSpan{begin, begin + a->rawValue.size(), true};
          uint32_t tab = 0;
          if (ParseUnsigned(reader.Value(*a), tab)) package_->activeTab = static_cast<int>(tab);
        }
      }
    }
    if (!package_->sheetsElement.found) throw FormatError("the workbook part lists no sheets");
  }

  void ReadCalcSettings(XmlReader& reader) {
    CalcSettings& calc = workbook_->calcSettings();
    calc.fromPackage = true;
    auto flag = [&](const char* attr, bool& out) {
      if (const auto* a = reader.Find(attr)) {
        std::string_view v = reader.Value(*a);
        out = v == "1" || v == "true";
      }
    };
    if (const auto* a = reader.Find("calcId")) {
      uint32_t id = 0;
      if (ParseUnsigned(reader.Value(*a), id)) calc.calcId = id;
    }
    flag("fullCalcOnLoad", calc.fullCalcOnLoad);
    flag("calcOnSave", calc.calcOnSave);
    flag("iterate", calc.iterate);
    if (const auto* a = reader.Find("calcMode")) calc.manual = reader.Value(*a) == "manual";
    if (const auto* a = reader.Find("iterateCount")) {
      uint32_t n = 0;
      if (ParseUnsigned(reader.Value(*a), n)) calc.iterateCount = static_cast<int32_t>(std::min<uint32_t>(n, 32767));
    }
    if (const auto* a = reader.Find("iterateDelta")) {
      double d = 0;
      if (ParseNumber(reader.Value(*a), d) && d >= 0) calc.iterateDelta = d;
    }
  }

  // A cell's <f> element as the model keeps it.
  static CellFormula FormulaOf(const std::string& raw) {
    CellFormula f;
    f.asRead = true;
    XmlReader reader(raw);
    if (reader.Next() != Token::Start) return f;
    std::string_view type;
    if (const auto* t = reader.Find("t")) type = reader.Value(*t);
    if (type == "array") {
      f.array = true;
      if (const auto* ref = reader.Find("ref")) {
        std::string_view v = reader.Value(*ref);
        size_t colon = v.find(':');
        int32_t r = 0, c = 0;
        if (ParseCellReference(colon == std::string_view::npos ? v : v.substr(colon + 1), r, c)) {
          f.arrayLastRow = r;
          f.arrayLastColumn = c;
        }
      }
    } else if (type == "shared") {
      uint32_t si = 0;
      if (const auto* a = reader.Find("si"); a && ParseUnsigned(reader.Value(*a), si) && si < 0x7FFFFFFF)
        f.sharedGroup = static_cast<int32_t>(si);
      f.sharedAnchor = reader.Find("ref") != nullptr;
    }
    if (!reader.selfClosing()) {
      std::string text = reader.ReadText();
      DecodeExcelEscapes(text);
      f.text = automation::ToUtf16(text);
    }
    return f;
  }

  void ReadSharedStrings(const std::string& partName) {
    std::string text = Part(partName, false);
    if (text.empty()) return;
    if (!ReadSharedStringsInPieces(text)) {
      XmlReader reader(text, limits_.maxXmlDepth);
      Workbook& book = *workbook_;
      auto add = [&](std::u16string_view item) { book.AddText(item); };
      ReadStringItems(reader, limits_.plainContent, add, [&](uint32_t count) {
        // Only a hint: never reserve more than the part could hold.
        if (count < text.size() / 8 + 16) book.ReserveTexts(count);
      });
    }
    package_->sharedStringCount = static_cast<uint32_t>(workbook_->TextCount());
  }

  // The texts of the <si> elements that reader meets, in order, each given to add; the
  // count that an <sst> element announces, to hint.
  template <typename Add, typename Hint>
  static void ReadStringItems(XmlReader& reader, bool plain, Add&& add, Hint&& hint) {
    std::string scratch;
    std::u16string item;
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      if (t != Token::Start) continue;
      std::string_view name = reader.localName();
      if (name == "sst") {
        uint32_t n = 0;
        if (const auto* a = reader.Find("uniqueCount"); a && ParseUnsigned(reader.Value(*a), n)) hint(n);
      } else if (name == "si") {
        size_t endTag = 0;
        if (plain && !reader.selfClosing() && ReadPlainText(ContentOf(reader), scratch, endTag))
          reader.SkipContentTo(endTag);
        else
          ReadRichText(reader, scratch);
        item.clear();
        automation::AppendUtf16(item, scratch);
        add(item);
      }
    }
  }

  // A large shared strings part is cut at <si> tags into pieces parsed on threads of
  // their own, each piece inside a root element of its own. Where the pieces read as
  // well-formed, the part reads as they do; false (and nothing added) when the part is
  // small, does not look like <sst>...</sst>, or a piece fails: the part is then read
  // in order, which meets any fault in its place.
  bool ReadSharedStringsInPieces(const std::string& text) {
    const int threads = std::min(platform::ProcessorCount(), kSharedStringThreads);
    const size_t pieceSize = std::max<size_t>(limits_.sharedStringsPiece, 1);
    if (threads < 2 || text.size() / 2 < pieceSize) return false;
    std::string root;
    size_t contentBegin = 0;
    try {
      XmlReader reader(text, limits_.maxXmlDepth);
      if (reader.Next() != Token::Start || reader.localName() != "sst" || reader.selfClosing()) return false;
      root = std::string(reader.name());
      contentBegin = reader.tokenEnd();
    } catch (const xml::XmlError&) {
      return false;
    }
    // The root's end tag, with nothing but white space after it.
    const std::string endTag = "</" + root + ">";
    size_t end = text.size();
    while (end > contentBegin && IsXmlSpace(text[end - 1])) --end;
    if (end - contentBegin < endTag.size() || text.compare(end - endTag.size(), endTag.size(), endTag) != 0)
      return false;
    const std::string_view content(text.data() + contentBegin, end - endTag.size() - contentBegin);

    // Pieces start at an item's start tag near each share of the content.
    const size_t colon = root.find(':');
    const std::string itemTag = "<" + (colon == std::string::npos ? std::string() : root.substr(0, colon + 1)) + "si";
    const size_t wanted = std::min<size_t>(static_cast<size_t>(threads), content.size() / pieceSize);
    std::vector<size_t> cuts{0};
    for (size_t k = 1; k < wanted; ++k) {
      for (size_t at = std::max(content.size() * k / wanted, cuts.back() + 1);
           (at = content.find(itemTag, at)) != std::string_view::npos; ++at) {
        const size_t after = at + itemTag.size();
        if (after < content.size() && (IsXmlSpace(content[after]) || content[after] == '>' || content[after] == '/')) {
          cuts.push_back(at);
          break;
        }
      }
    }
    cuts.push_back(content.size());
    const size_t pieces = cuts.size() - 1;
    if (pieces < 2) return false;

    std::vector<TextPool> items(pieces);
    std::vector<char> failed(pieces, 0);
    std::atomic<size_t> parsing{pieces};
    // Meanwhile this thread inflates the first sheet ahead.
    platform::RunTogether(static_cast<int>(pieces) + 1, [&](int task) {
      if (task == 0) return ReadSheetAhead([&] { return parsing.load() == 0; });
      const size_t i = static_cast<size_t>(task - 1);
      struct Parsed {
        std::atomic<size_t>& parsing;
        ~Parsed() { --parsing; }
      } parsed{parsing};
      try {
        std::string piece = "<" + root + ">";
        piece.append(content.substr(cuts[i], cuts[i + 1] - cuts[i]));
        piece += endTag;
        XmlReader reader(piece, limits_.maxXmlDepth);
        ReadStringItems(
            reader, limits_.plainContent, [&](std::u16string_view item) { items[i].Add(item); },
            [](uint32_t) {});
      } catch (...) {
        failed[i] = 1;
      }
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return false;
    Workbook& book = *workbook_;
    size_t count = 0;
    for (const TextPool& pool : items) count += pool.size();
    book.ReserveTexts(count);
    // The pieces' texts are taken over in order, without a copy.
    for (TextPool& pool : items) book.AdoptTexts(std::move(pool));
    return true;
  }

  void ReadStyles(const std::string& partName) {
    std::string text = Part(partName, false);
    if (text.empty()) return;
    package_->stylesPart = partName;
    XmlReader reader(text, limits_.maxXmlDepth);
    std::vector<uint32_t> xfFormats;
    std::vector<bool> xfLocked;
    std::map<uint32_t, std::u16string> custom;
    bool inCellXfs = false, inNumFmts = false;
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      if (t == Token::End) {
        std::string_view name = reader.localName();
        if (name == "cellXfs" && inCellXfs) {
          inCellXfs = false;
          package_->cellXfsEndTag = reader.tokenBegin();
        } else if (name == "numFmts" && inNumFmts) {
          inNumFmts = false;
          package_->numFmtsEndTag = reader.tokenBegin();
        }
        continue;
      }
      if (t != Token::Start) continue;
      std::string_view name = reader.localName();
      if (reader.depth() == 1) {
        package_->styleSheetContent = reader.tokenEnd();
      } else if (name == "numFmts" && reader.depth() == 2) {
        package_->numFmtsStartTag = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
        inNumFmts = !reader.selfClosing();
        package_->numFmtsEndTag = reader.tokenEnd();
      } else if (name == "numFmt" && inNumFmts) {
        uint32_t id = 0;
        const auto* idAttr = reader.Find("numFmtId");
        const auto* codeAttr = reader.Find("formatCode");
        if (idAttr && codeAttr && ParseUnsigned(reader.Value(*idAttr), id)) {
          std::u16string code = automation::ToUtf16(reader.Value(*codeAttr));
          package_->customFormats.emplace(code, id);
          custom[id] = std::move(code);
        }
      } else if (name == "cellXfs" && reader.depth() == 2) {
        package_->cellXfsStartTag = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
        inCellXfs = !reader.selfClosing();
        package_->cellXfsEndTag = reader.tokenEnd();
      } else if (name == "xf" && inCellXfs && reader.depth() == 3) {
        uint32_t id = 0;
        if (const auto* a = reader.Find("numFmtId")) ParseUnsigned(reader.Value(*a), id);
        xfFormats.push_back(id);
        xfLocked.push_back(true);
      } else if (name == "protection" && inCellXfs && reader.depth() == 4 && !xfLocked.empty()) {
        if (const auto* a = reader.Find("locked")) xfLocked.back() = IsTrue(reader.Value(*a));
      }
    }
    if (xfFormats.empty()) return;
    auto& styles = workbook_->styles();
    styles.clear();
    for (size_t i = 0; i < xfFormats.size(); ++i) {
      const uint32_t id = xfFormats[i];
      auto it = custom.find(id);
      // A built-in id takes the code Excel displays it with (id 14 shows 3/15/2024, not
      // the "mm-dd-yy" that packages name it by).
      std::u16string code = it != custom.end() ? it->second : numfmt::BuiltinFormatCode(id);
      if (code.empty()) code = u"General";
      styles.push_back(CellStyle{id, std::move(code), xfLocked[i]});
    }
    package_->cellXfsCount = static_cast<uint32_t>(styles.size());
  }

  void ReadWorksheet(const XlsxSheetEntry& entry) {
    const zip::ZipEntry* zipEntry = package_->archive->Find(entry.partName);
    if (!zipEntry) throw FormatError("the package has no part " + entry.partName);
    auto sheet = std::make_unique<Worksheet>(entry.name);
    sheet->source().partName = entry.partName;
    XlsxSheetLayout layout;
    layout.partName = entry.partName;
    sheetProtected_ = false;
    StreamSheet(*zipEntry, *sheet, layout);
    sheet->SetProtected(sheetProtected_);
    sheet->SetModified(false);
    package_->sheets.push_back(std::move(layout));
    workbook_->sheets().push_back(std::move(sheet));
  }

  // Reads a worksheet piece by piece: the part before the cells whole, then runs of
  // complete rows, each parsed and dropped before more is inflated. A sheet that fits in
  // one piece (or does not look like one) is parsed whole. Runs of a large sheet are
  // parsed on several threads while the next runs are inflated, and joined in order.
  void StreamSheet(const zip::ZipEntry& zipEntry, Worksheet& sheet, XlsxSheetLayout& layout) {
    SheetAhead ahead;
    if (ahead_.entry == &zipEntry) {
      ahead = std::move(ahead_);
      ahead_ = SheetAhead();
    }
    std::unique_ptr<zip::ZipEntryStream> stream = std::move(ahead.stream);
    if (stream) stream->Admit();
    else stream = std::make_unique<zip::ZipEntryStream>(*package_->archive, zipEntry);
    // Pieces small enough that the rows of a sheet of a few megabytes come in runs for
    // every thread.
    const size_t piece = std::min(
        SheetPiece(), std::max<size_t>(zipEntry.uncompressedSize / kRunsWanted, kLeastRunPiece));
    std::string buffer;
    bool finished = false;
    auto more = [&] {
      if (finished) return false;
      // The pieces read ahead come first, as reading them now would have given them;
      // a fault met there counts after them.
      if (ahead.taken < ahead.pieces.size()) {
        std::string& next = ahead.pieces[ahead.taken++];
        // A short rest of the buffer moves in front of the piece, into the room kept there,
        // rather than the buffer growing into fresh memory to take a copy of the piece.
        if (buffer.size() + next.size() <= next.capacity() && buffer.capacity() < buffer.size() + next.size()) {
          next.insert(0, buffer);
          buffer.swap(next);
        } else {
          buffer.append(next);
        }
        std::string().swap(next);
        return true;
      }
      if (ahead.failure) std::rethrow_exception(std::exchange(ahead.failure, nullptr));
      if (stream->Read(buffer, piece) == 0) finished = true;
      return !finished;
    };
    auto whole = [&] {
      while (more()) {
      }
      ParseSheet(buffer, sheet, layout);
      if (layout.sheetData.found)
        layout.withoutCells = buffer.substr(0, layout.sheetData.begin) + buffer.substr(layout.sheetData.end);
      else
        layout.withoutCells = std::move(buffer);
    };

    // The part before the cells, up to and with the <sheetData> start tag.
    size_t scanned = 0, attempts = 0, dataStart = 0;
    std::string dataPrefix;
    bool selfClosing = false;
    for (;;) {
      size_t mark = buffer.find("sheetData", scanned > 9 ? scanned - 9 : 0);
      scanned = buffer.size();
      if (mark == std::string::npos || buffer.find('>', mark) == std::string::npos) {
        if (more()) continue;
        return whole();
      }
      if (finished || ++attempts > 4) return whole();
      if (ParsePrefix(buffer, layout, dataStart, dataPrefix, selfClosing)) break;
      if (!more()) return whole();
    }
    ReserveRows(buffer, layout, zipEntry.uncompressedSize, sheet);
    // What surrounds the cells is kept, so that a save needs not inflate the part again.
    layout.withoutCells = buffer.substr(0, layout.sheetData.begin);
    if (selfClosing) {
      layout.sheetData.end = dataStart;
      while (more()) {
      }
      NoteProtection(std::string_view(buffer).substr(dataStart), layout.prefix);
      layout.withoutCells.append(buffer, dataStart, std::string::npos);
      return;
    }

    // Runs of complete rows: everything before the last row start seen so far.
    const std::string rowTag = "<" + dataPrefix + "row";
    const std::string endTag = "</" + dataPrefix + "sheetData";
    size_t base = 0;              // document offset of buffer[0]
    size_t pos = dataStart;       // document offset of the next row
    size_t scanFrom = dataStart;  // bytes before this were searched already
    size_t lastRow = std::string::npos;
    size_t endTagAt = std::string::npos;  // where </sheetData> starts in buffer, once found
    // The end tag is searched in every new byte; of the row starts only the last one
    // matters, found from the back.
    // The next run of rows: its text from text[from] on; false once the rows have ended.
    auto nextRun = [&](RowRun& run) -> bool {
      if (endTagAt != std::string::npos) return false;
      for (;;) {
        size_t searchFrom = std::max(pos, scanFrom > endTag.size() ? scanFrom - endTag.size() : 0) - base;
        size_t end = bytes::FindBytes(std::string_view(buffer).substr(searchFrom), endTag);
        if (end != std::string::npos) end += searchFrom;
        if (end == std::string::npos) {
          // Only bytes not searched before (a huge row must not be searched again and again).
          size_t lowest = std::max(pos + 1, scanFrom > rowTag.size() ? scanFrom - rowTag.size() : 0) - base;
          std::string_view fresh = std::string_view(buffer).substr(std::min(lowest, buffer.size()));
          for (size_t at = fresh.rfind(rowTag); at != std::string_view::npos;
               at = at == 0 ? std::string_view::npos : fresh.rfind(rowTag, at - 1)) {
            size_t hit = lowest + at;
            if (hit + rowTag.size() >= buffer.size()) continue;  // what follows is not here yet
            char next = buffer[hit + rowTag.size()];
            if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\r' || next == '\n') {
              lastRow = base + hit;
              break;
            }
          }
        }
        scanFrom = base + buffer.size();
        size_t runEnd;
        if (end != std::string::npos) {
          runEnd = base + end;
        } else if (lastRow != std::string::npos && lastRow > pos) {
          runEnd = lastRow;
        } else {
          if (!more()) throw FormatError("unterminated sheet data");
          continue;
        }
        if (end != std::string::npos) {
          // The last run; the buffer stays for what follows the cells.
          run.text.assign(buffer, 0, runEnd - base);
          run.from = pos - base;
          endTagAt = end;
          return true;
        }
        // The run takes the buffer; the start of the row after it stays.
        run.text.swap(buffer);
        buffer.assign(run.text, runEnd - base, std::string::npos);
        run.text.resize(runEnd - base);
        run.from = pos - base;
        base = pos = runEnd;
        lastRow = std::string::npos;
        return true;
      }
    };

    RowSink sink = SheetSink(sheet);
    ParseRuns(nextRun, sheet, layout, sink);
    // The rows grew run by run; what they took beyond their count goes back.
    if (sheet.rows().capacity() - sheet.rows().size() > sheet.rows().size() / 16) sheet.rows().shrink_to_fit();
    size_t close;
    while ((close = buffer.find('>', endTagAt)) == std::string::npos)
      if (!more()) throw FormatError("unterminated sheet data");
    layout.sheetData.end = base + close + 1;
    // What follows the cells is kept whole (its CRC is checked as it is inflated); of it
    // only the protection matters to the reading.
    const size_t tailStart = layout.sheetData.end - base;
    while (more()) {
    }
    NoteProtection(std::string_view(buffer).substr(tailStart), layout.prefix);
    layout.withoutCells.append(buffer, tailStart, std::string::npos);
    if (!outOfOrder_.empty()) PlaceOutOfOrderCells(sheet);
  }

  // Room for the rows that the sheet's dimension spans, at most as many as the part
  // could hold: rows that grow run by run are copied each time, and every smaller copy
  // leaves its memory behind.
  static void ReserveRows(std::string_view prefix, const XlsxSheetLayout& layout, uint64_t partBytes,
                          Worksheet& sheet) {
    const XmlSpan& span = layout.dimensionRef;
    if (!span.found || span.end > prefix.size() || span.begin > span.end) return;
    const std::string_view ref = prefix.substr(span.begin, span.end - span.begin);
    const size_t colon = ref.find(':');
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    if (colon == std::string_view::npos || !ParseCellReference(ref.substr(0, colon), firstRow, firstColumn) ||
        !ParseCellReference(ref.substr(colon + 1), lastRow, lastColumn) || lastRow < firstRow)
      return;
    constexpr uint64_t kLeastRowBytes = 16;  // <row r="1"></row>
    sheet.rows().reserve(static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(lastRow - firstRow) + 1, partBytes / kLeastRowBytes)));
  }

  // A run of complete rows as inflated: the rows are text[from] on.
  struct RowRun {
    std::string text;
    size_t from = 0;
    std::string_view rows() const { return std::string_view(text).substr(from); }
  };

  RowSink SheetSink(Worksheet& sheet) {
    RowSink sink;
    sink.rows = &sheet.rows();
    return sink;
  }

  // A run of rows on its way through the threads that read a sheet at once.
  struct RunSlot {
    RowRun run;
    std::vector<Row> rows;  // as read apart
    RowSink apart;
    enum class State { Waiting, Parsing, Parsed, GaveUp } state = State::Waiting;
  };

  // Parses the runs that nextRun gives, in order. With more than one processor, runs are
  // parsed apart on threads of their own while this one inflates the next runs, and
  // whichever thread finishes the run next in order joins it to the sheet (a run that
  // gave up is read again there, in order). A fault in inflating counts after the rows
  // before it; a fault found in order ends the reading.
  template <typename NextRun>
  void ParseRuns(NextRun& nextRun, Worksheet& sheet, XlsxSheetLayout& layout, RowSink& sink) {
    const int workers = std::clamp(platform::ProcessorCount() - 1, 0, kParseThreads);
    std::deque<RunSlot> slots;
    std::exception_ptr inflateFailure;
    for (int i = 0; i < 2 && !inflateFailure; ++i) {
      RowRun run;
      try {
        if (!nextRun(run)) break;
      } catch (...) {
        inflateFailure = std::current_exception();
        break;
      }
      slots.emplace_back().run = std::move(run);
    }
    if (workers == 0 || slots.size() < 2) {
      // A single processor, or rows that fit in one run: in order, on this thread.
      for (const RunSlot& slot : slots) ParseRows(slot.run.rows(), sheet, layout, sink);
      if (inflateFailure) std::rethrow_exception(inflateFailure);
      RowRun run;
      while (nextRun(run)) ParseRows(run.rows(), sheet, layout, sink);
      return;
    }

    // Runs inflated and not yet joined: enough to keep every thread busy, few enough that
    // their text stays small beside the sheet's cells.
    const size_t window = 2 * static_cast<size_t>(workers + 1);
    platform::Mutex mutex;
    platform::Condition changed;
    size_t first = 0;            // the run that slots.front() holds
    size_t produced = slots.size(), handedOut = 0, joined = 0;
    bool inflated = inflateFailure != nullptr, joining = false, stop = false;
    std::exception_ptr joinFailure;
    std::vector<std::string> spareTexts;  // of runs joined, for runs still to come
    auto slot = [&](size_t run) -> RunSlot& { return slots[run - first]; };

    // These run with the mutex held, which they release while they parse.
    auto joinReady = [&] {
      if (joining) return;
      joining = true;
      while (!stop && joined < produced &&
             (slot(joined).state == RunSlot::State::Parsed || slot(joined).state == RunSlot::State::GaveUp)) {
        RunSlot& ready = slot(joined);
        mutex.Unlock();
        try {
          if (ready.state == RunSlot::State::GaveUp || !JoinApart(ready.apart, sheet, sink))
            ParseRows(ready.run.rows(), sheet, layout, sink);
        } catch (...) {
          joinFailure = std::current_exception();
        }
        std::string text = std::move(ready.run.text);
        ready = RunSlot();
        text.clear();
        mutex.Lock();
        spareTexts.push_back(std::move(text));
        if (joinFailure) stop = true;
        ++joined;
        slots.pop_front();
        ++first;
      }
      joining = false;
      changed.NotifyAll();
    };
    auto parseNext = [&] {
      RunSlot& next = slot(handedOut++);
      next.state = RunSlot::State::Parsing;
      mutex.Unlock();
      next.apart.rows = &next.rows;
      next.apart.apart = true;
      bool parsed = true;
      try {
        ParseRows(next.run.rows(), sheet, layout, next.apart);
      } catch (...) {
        parsed = false;  // read again in order, which meets the same fault in its place
      }
      mutex.Lock();
      next.state = parsed ? RunSlot::State::Parsed : RunSlot::State::GaveUp;
      joinReady();
    };
    auto work = [&] {
      platform::MutexLock hold(mutex);
      while (!stop && (handedOut < produced || !inflated)) {
        if (handedOut < produced) parseNext();
        else changed.Wait(mutex);
      }
      // Once every run is handed out, the threads that parse them join them.
    };
    platform::RunTogether(workers + 1, [&](int task) {
      if (task != 0) return work();
      mutex.Lock();
      while (!inflated) {
        // With the window full, this thread parses a run itself, or waits for one to end.
        while (!stop && produced - joined >= window) {
          if (handedOut < produced) parseNext();
          else changed.Wait(mutex);
        }
        if (stop) break;
        // A text buffer of a run joined already takes the next run (its memory is in use
        // already, where a new one would be mapped and faulted in afresh).
        RowRun run;
        if (!spareTexts.empty()) {
          run.text = std::move(spareTexts.back());
          spareTexts.pop_back();
        }
        mutex.Unlock();
        bool more = false;
        std::exception_ptr failure;
        try {
          more = nextRun(run);
        } catch (...) {
          failure = std::current_exception();
        }
        mutex.Lock();
        if (more) {
          slots.emplace_back().run = std::move(run);
          ++produced;
        } else {
          inflateFailure = failure;
          inflated = true;
        }
        changed.NotifyAll();
      }
      mutex.Unlock();
      work();
    });
    if (joinFailure) std::rethrow_exception(joinFailure);
    if (inflateFailure) std::rethrow_exception(inflateFailure);
  }

  // Appends rows read apart to the sheet; false when they do not follow its last row.
  bool JoinApart(RowSink& apart, Worksheet& sheet, RowSink& sink) {
    std::vector<Row>& rows = sheet.rows();
    std::vector<Row>& more = *apart.rows;
    if (more.empty()) return true;
    if (!rows.empty() && more.front().index <= rows.back().index) return false;
    // The run's texts, added in the order of its cells, are numbered on from the
    // workbook's, as reading in order would have numbered them.
    if (!apart.inlineTexts.empty()) {
      const uint32_t first = workbook_->AdoptTexts(std::move(apart.texts));
      for (const auto& place : apart.inlineTexts)
        more[place.first].cells[place.second].cell.text += first;
    }
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    sink.rowIndex = apart.rowIndex;
    sink.column = apart.column;
    sink.row = &rows.back();
    return true;
  }

  // Looks for the sheet's <sheetProtection> element in text that follows its cells.
  void NoteProtection(std::string_view text, const std::string& prefix) {
    const std::string tag = "<" + prefix + "sheetProtection";
    for (size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
      const size_t after = at + tag.size();
      if (after >= text.size()) return;
      const char next = text[after];
      if (next != ' ' && next != '/' && next != '>' && next != '\t' && next != '\r' && next != '\n') continue;
      const size_t close = text.find('>', after);
      if (close == std::string_view::npos) return;
      std::string element(text.substr(at, close + 1 - at));
      if (element[element.size() - 2] != '/') element.insert(element.size() - 1, "/");
      try {
        XmlReader reader = XmlReader::Fragment(element, 2);
        if (reader.Next() == Token::Start)
          if (const auto* a = reader.Find("sheet")) sheetProtected_ = IsTrue(reader.Value(*a));
      } catch (const xml::XmlError&) {
        // A damaged tag protects nothing.
      }
      return;
    }
  }

  // Parses the start of a sheet up to its <sheetData> start tag (recording what the
  // writer needs); false when the text ends before it.
  bool ParsePrefix(const std::string& text, XlsxSheetLayout& layout, size_t& dataStart, std::string& dataPrefix,
                   bool& selfClosing) {
    XmlReader reader(text, limits_.maxXmlDepth);
    try {
      for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
        if (t != Token::Start) continue;
        size_t depth = reader.depth();
        if (depth == 2 && reader.localName() == "sheetData") {
          layout.sheetData = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
          dataStart = reader.tokenEnd();
          dataPrefix = reader.prefix().empty() ? "" : std::string(reader.prefix()) + ":";
          selfClosing = reader.selfClosing();
          return true;
        }
        PrefixToken(reader, text, layout);
      }
    } catch (const xml::XmlError&) {
      return false;  // cut short here; the whole text decides
    }
    return false;
  }

  // A start tag outside <sheetData>: the root's prefix, the dimension, the first sheet view.
  void PrefixToken(XmlReader& reader, const std::string& text, XlsxSheetLayout& layout) {
    size_t depth = reader.depth();
    std::string_view name = reader.localName();
    if (depth == 1) {
      std::string_view prefix = reader.prefix();
      layout.prefix = prefix.empty() ? "" : std::string(prefix) + ":";
    } else if (depth == 2 && name == "dimension") {
      if (const auto* a = reader.Find("ref")) {
        size_t begin = OffsetIn(text, a->rawValue);
        layout.dimensionRef = XmlSpan{begin, begin + a->rawValue.size(), true};
      }
      reader.Skip();
    } else if (depth == 2 && name == "sheetProtection") {
      if (const auto* a = reader.Find("sheet")) sheetProtected_ = IsTrue(reader.Value(*a));
      reader.Skip();
    } else if (depth == 2 && name != "sheetViews") {
      reader.Skip();
    } else if (depth == 3 && name == "sheetView" && !layout.sheetViewTag.found) {
      layout.sheetViewTag = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
      if (const auto* a = reader.Find("tabSelected")) {
        size_t begin = OffsetIn(text, a->rawValue);
        layout.tabSelectedValue = XmlSpan{begin, begin + a->rawValue.size(), true};
        std::string_view v = reader.Value(*a);
        layout.tabSelected = v == "1" || v == "true";
      }
      reader.Skip();
    } else if (depth >= 3) {
      reader.Skip();
    }
  }

  // Complete rows, as they stand between <sheetData> and </sheetData>.
  void ParseRows(std::string_view rows, Worksheet& sheet, XlsxSheetLayout& layout, RowSink& sink) {
    size_t depth = limits_.maxXmlDepth > 2 ? limits_.maxXmlDepth - 2 : 1;
    XmlReader reader = XmlReader::Fragment(rows, depth);
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next())
      if (t == Token::Start) RowToken(reader, rows, 1, sheet, layout, sink);
  }

  void ParseSheet(const std::string& text, Worksheet& sheet, XlsxSheetLayout& layout) {
    XmlReader reader(text, limits_.maxXmlDepth);
    bool inSheetData = false;
    RowSink sink = SheetSink(sheet);
    for (Token t = reader.Next(); t != Token::Eof; t = reader.Next()) {
      if (t == Token::End) {
        if (inSheetData && reader.depth() == 1) {
          inSheetData = false;
          layout.sheetData.end = reader.tokenEnd();
        }
        continue;
      }
      if (t != Token::Start) continue;
      if (reader.depth() == 2 && reader.localName() == "sheetData") {
        layout.sheetData = XmlSpan{reader.tokenBegin(), reader.tokenEnd(), true};
        inSheetData = true;
        continue;
      }
      if (!inSheetData) {
        PrefixToken(reader, text, layout);
        continue;
      }
      RowToken(reader, text, 3, sheet, layout, sink);
    }
    if (inSheetData) throw FormatError("unterminated sheet data");
    if (!outOfOrder_.empty()) PlaceOutOfOrderCells(sheet);
  }

  // A start tag inside <sheetData>, rows at rowDepth: a row, a cell of it, or anything
  // else (skipped).
  void RowToken(XmlReader& reader, std::string_view text, size_t rowDepth, Worksheet& sheet,
                XlsxSheetLayout& layout, RowSink& sink) {
    size_t depth = reader.depth();
    std::string_view name = reader.localName();
    if (depth == rowDepth && Is(name, "row")) {
      int32_t index = sink.rowIndex + 1;
      bool numbered = false;
      std::string attributes;
      for (const auto& a : reader.attributes()) {
        if (Is(a.name, "r")) {
          uint32_t r = 0;
          if (!ParseUnsigned(a.rawValue, r) || r < 1 || r > static_cast<uint32_t>(kMaxRows))
            throw FormatError("bad row number");
          index = static_cast<int32_t>(r);
          numbered = true;
        } else if (!Is(a.name, "spans")) {
          attributes.push_back(' ');
          attributes.append(a.name);
          attributes += "=\"";
          attributes.append(a.rawValue);
          attributes.push_back('"');
        }
      }
      if (!numbered && sink.rowIndex == 0) NeedsOrder(sink);  // numbered after rows before
      if (index > kMaxRows) throw FormatError("too many rows");
      sink.rowIndex = index;
      auto& rows = *sink.rows;
      if (rows.empty() || rows.back().index < index) {
        // Rows tend to have as many cells as the one before: sized so, a row's
        // cells take no more memory than they need.
        size_t previousCells = rows.empty() ? 0 : rows.back().cells.size();
        rows.emplace_back();
        sink.row = &rows.back();
        sink.row->index = index;
        sink.row->sourceAttributes = std::move(attributes);
        sink.row->cells.reserve(previousCells);
      } else {
        NeedsOrder(sink);
        sink.row = nullptr;  // out of order: placed at the end
      }
      sink.column = 0;
      if (reader.selfClosing()) reader.Next();
      return;
    }
    if (depth == rowDepth + 1 && Is(name, "c")) {
      if (sink.rowIndex == 0) {
        NeedsOrder(sink);
        throw FormatError("a cell outside a row");
      }
      ReadCell(reader, text, sheet, layout, sink);
      return;
    }
    reader.Skip();
  }

  void ReadCell(XmlReader& reader, std::string_view text, Worksheet& sheet, XlsxSheetLayout& layout,
                RowSink& sink) {
    const int32_t rowIndex = sink.rowIndex;
    Row*& row = sink.row;
    std::string& held = sink.value;
    int32_t column = sink.column + 1;
    Cell cell;
    std::string_view type;
    for (const auto& a : reader.attributes()) {
      if (Is(a.name, "r")) {
        int32_t r = 0, c = 0;
        if (!ParseCellReference(a.rawValue, r, c)) throw FormatError("bad cell reference");
        column = c;
      } else if (Is(a.name, "s")) {
        uint32_t s = 0;
        // An empty index, as some producers write it, is the default style.
        if (!a.rawValue.empty() && !ParseUnsigned(a.rawValue, s)) throw FormatError("bad style index");
        if (s >= workbook_->styles().size()) s = 0;  // no such style: General
        cell.style = s;
      } else if (Is(a.name, "t")) {
        type = a.rawValue;
      }
    }
    if (column > kMaxColumns) throw FormatError("too many columns");
    sink.column = column;
    bool hasValue = false;
    std::string_view value;
    std::string formula;
    bool plainText = false;
    size_t endTag = 0;
    if (!reader.selfClosing() && limits_.plainContent &&
        ReadPlainCell(ContentOf(reader), held, plainText, endTag)) {
      reader.SkipContentTo(endTag);
      value = held;
      hasValue = true;
      if (plainText) type = "inlineStr";
    } else if (!reader.selfClosing()) {
      size_t cellDepth = reader.depth();
      for (Token t = reader.Next(); !(t == Token::End && reader.depth() < cellDepth); t = reader.Next()) {
        if (t == Token::Eof) throw FormatError("unterminated cell");
        if (t != Token::Start) continue;
        std::string_view name = reader.localName();
        if (name == "v") {
          reader.ReadText(held);
          value = held;
          hasValue = true;
        } else if (name == "f") {
          NeedsOrder(sink);  // formulas go into the sheet's maps
          size_t begin = reader.tokenBegin();
          reader.Skip();
          formula = std::string(text.substr(begin, reader.tokenEnd() - begin));
        } else if (name == "is") {
          ReadRichText(reader, held);
          value = held;
          hasValue = true;
          type = "inlineStr";
        } else {
          reader.Skip();
        }
      }
    } else {
      reader.Next();
    }

    bool inlineText = false;
    if (hasValue) {
      if (type.empty() || Is(type, "n")) {
        if (ParseNumber(value, cell.number)) {
          cell.kind = CellKind::Number;
          if (!dateStyles_.empty() && dateStyles_[cell.style]) cell.number += automation::kDate1904Offset;
        }
      } else if (Is(type, "s") && value.empty()) {
        // A shared-string cell without its index: an empty cell, as Excel's repair has it.
      } else if (Is(type, "s")) {
        uint32_t index = 0;
        if (!ParseUnsigned(value, index) || index >= package_->sharedStringCount)
          throw FormatError("bad shared string index");
        cell.kind = CellKind::Text;
        cell.text = index;
      } else if (type == "str" || type == "inlineStr") {
        if (type == "str") DecodeExcelEscapes(held);  // inline texts are decoded already
        value = held;
        cell.kind = CellKind::Text;
        std::u16string& text = sink.text;
        text.clear();
        automation::AppendUtf16(text, value);
        cell.text = sink.apart ? sink.texts.Add(text) : workbook_->AddText(text);
        inlineText = true;
      } else if (type == "b") {
        cell.kind = CellKind::Boolean;
        cell.number = (value == "1" || value == "true") ? 1 : 0;
      } else if (type == "e") {
        cell.kind = CellKind::Error;
        cell.number = ErrorNumber(value);
      } else if (type == "d") {
        if (ParseIsoDate(value, cell.number)) cell.kind = CellKind::Number;
      }
    }
    uint64_t key = (static_cast<uint64_t>(rowIndex) << 32) | static_cast<uint32_t>(column);
    bool hasFormula = !formula.empty();
    if (hasFormula) {
      CellFormula parsed = FormulaOf(formula);
      if (parsed.array && parsed.arrayLastRow == 0) {
        parsed.arrayLastRow = rowIndex;
        parsed.arrayLastColumn = column;
      }
      if (!hasValue) workbook_->calcSettings().fullCalcOnLoad = true;  // nothing stored: calculate
      sheet.formulas()[key] = std::move(parsed);
      sheet.source().formulas[key] = std::move(formula);
      layout.formulaValues[key] = cell;
    }
    // A formula without a cached value still occupies its cell.
    if (cell.kind == CellKind::Empty && cell.style == 0 && !hasFormula) return;
    if (row && (row->cells.empty() || row->cells.back().column < column)) {
      row->cells.push_back(CellEntry{column, cell});
      if (inlineText && sink.apart)
        sink.inlineTexts.emplace_back(static_cast<uint32_t>(sink.rows->size() - 1),
                                      static_cast<uint32_t>(row->cells.size() - 1));
    } else {
      NeedsOrder(sink);
      // Out of order: placed once the whole sheet is read (inserting each one into
      // the rows as it comes would take quadratic time on a hostile sheet).
      outOfOrder_.push_back(PlacedCell{rowIndex, column, cell});
      row = nullptr;  // the rest of this row joins them
    }
  }


  // Merges the out-of-order cells into the sheet's rows; of two cells at one place
  // the later one wins.
  void PlaceOutOfOrderCells(Worksheet& sheet) {
    std::vector<PlacedCell> all;
    std::map<int32_t, std::string> attributes;
    for (auto& r : sheet.rows()) {
      for (const auto& e : r.cells) all.push_back(PlacedCell{r.index, e.column, e.cell});
      if (!r.sourceAttributes.empty()) attributes.emplace(r.index, std::move(r.sourceAttributes));
    }
    all.insert(all.end(), outOfOrder_.begin(), outOfOrder_.end());
    outOfOrder_.clear();
    std::stable_sort(all.begin(), all.end(), [](const PlacedCell& a, const PlacedCell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    auto& rows = sheet.rows();
    rows.clear();
    for (size_t i = 0; i < all.size(); ++i) {
      if (i + 1 < all.size() && all[i + 1].row == all[i].row && all[i + 1].column == all[i].column) continue;
      if (rows.empty() || rows.back().index != all[i].row) {
        Row& fresh = sheet.AppendRow(all[i].row);
        auto a = attributes.find(all[i].row);
        if (a != attributes.end()) fresh.sourceAttributes = std::move(a->second);
      }
      rows.back().cells.push_back(CellEntry{all[i].column, all[i].cell});
    }
  }

  // The first worksheet's part, read ahead in pieces of SheetPiece() bytes while other
  // threads parse the shared strings.
  struct SheetAhead {
    const zip::ZipEntry* entry = nullptr;
    std::unique_ptr<zip::ZipEntryStream> stream;
    std::vector<std::string> pieces;
    size_t taken = 0;             // pieces handed on to the reading
    std::exception_ptr failure;  // met in reading ahead, after the pieces
  };
  SheetAhead ahead_;

  size_t SheetPiece() const { return std::max<size_t>(limits_.sheetPiece, 16); }

  // Reads the first worksheet ahead until done() or kReadAhead bytes, when its part
  // could be opened now.
  template <typename Done>
  void ReadSheetAhead(Done&& done) {
    const zip::ZipEntry* entry = nullptr;
    for (const auto& sheet : package_->sheetEntries)
      if (sheet.isWorksheet) {
        entry = package_->archive->Find(sheet.partName);
        break;
      }
    if (!entry || !package_->archive->Admissible(*entry)) return;
    try {
      ahead_.stream = std::make_unique<zip::ZipEntryStream>(*package_->archive, *entry, zip::ZipEntryStream::Ahead());
    } catch (...) {
      return;  // nothing read ahead: the reading in order opens the part itself
    }
    ahead_.entry = entry;
    const size_t piece = SheetPiece();
    try {
      for (size_t read = 0; read < kReadAhead && !done(); read += piece) {
        std::string bytes;
        // Room for the rest of a row left from the piece before (see StreamSheet).
        bytes.reserve(piece + piece / 16);
        if (ahead_.stream->Read(bytes, piece) == 0) break;
        ahead_.pieces.push_back(std::move(bytes));
      }
    } catch (...) {
      ahead_.failure = std::current_exception();
    }
  }

  XlsxReadLimits limits_;
  std::shared_ptr<XlsxPackage> package_;
  std::unique_ptr<Workbook> workbook_;
  std::vector<Relationship> rels_;
  bool sheetProtected_ = false;  // the sheet being read has a <sheetProtection sheet="1">
  std::vector<bool> dateStyles_;  // per style, filled only for a 1904 workbook
  std::vector<PlacedCell> outOfOrder_;
};

}  // namespace

std::unique_ptr<Workbook> ReadXlsxWithLimits(std::string bytes, const XlsxReadLimits& limits) {
  try {
    PackageReader reader(std::move(bytes), limits);
    return reader.Read();
  } catch (const automation::AutomationError&) {
    throw;
  } catch (const std::bad_alloc&) {
    automation::ThrowExcelError("not enough memory to read the workbook");
  } catch (const std::exception& e) {
    automation::ThrowExcelError(std::string("the file is not a readable workbook: ") + e.what());
  }
}


std::unique_ptr<Workbook> ReadXlsx(std::string bytes) {
  return ReadXlsxWithLimits(std::move(bytes), XlsxReadLimits());
}

}  // namespace quillet::engine::formats
