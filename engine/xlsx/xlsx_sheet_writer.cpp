/*
 * Turns a sheet's cells into the sheetData XML of a worksheet part, either in one go, optionally
 * through a deflate stream, or as consecutive pieces written on several threads. Both ways share
 * AppendRows; PartCuts only decides which rows each call gets, so the pieces joined in order equal
 * the serial output. The set from DroppedFormulas must be computed first, as it decides whether a
 * formula's XML is reused as read or generated from the model.
 */
#include "engine/xlsx/xlsx_sheet_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>

#include "automation/utf8.h"
#include "engine/xlsx/xlsx_package.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_sheet_rename.h"
#include "engine/xml/xml_reader.h"
#include "engine/zip/deflate.h"
#include "platform/parallel.h"

namespace quillet::engine::formats {

namespace {

// The row fills the upper 32 bits, so row 2, column 3 gives 0x200000003. The layout must match the
// keys of both formula maps, which are searched with it.
uint64_t Key(int32_t row, int32_t column) {
  return (static_cast<uint64_t>(row) << 32) | static_cast<uint32_t>(column);
}

// The t, ref and si attributes of a raw <f> element.
struct FormulaShape {
  bool shared = false;
  bool anchor = false;  // holds the shared formula's text and range
  std::string si;
};

// Only the start tag is read. The anchor flag means just that a ref attribute exists, which array
// formulas have too, so callers must test shared along with it.
FormulaShape ShapeOf(const std::string& raw) {
  FormulaShape shape;
  xml::XmlReader reader(raw);
  if (reader.Next() != xml::XmlReader::Token::Start) return shape;
  if (const auto* t = reader.Find("t")) shape.shared = reader.Value(*t) == "shared";
  shape.anchor = reader.Find("ref") != nullptr;
  if (const auto* si = reader.Find("si")) shape.si = std::string(reader.Value(*si));
  return shape;
}

// The largest 64-bit value has 20 digits, so the buffer is always long enough and the conversion
// cannot fail.
void AppendUnsigned(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Texts are written whole, however long: cutting one the job never touched would lose
// what another program stored.
void AppendText(std::string& out, std::u16string_view view) {
  // The common case needs no escape: printable ASCII other than & < > _, and characters
  // outside the surrogates, encoded to UTF-8 as they come. Anything else takes the
  // general way, from the start of the text.
  const size_t at = out.size();
  // A UTF-16 unit on this path takes at most 3 UTF-8 bytes. Making that room first lets the loop
  // write through a bare pointer; the last resize cuts off what was not used.
  out.resize(at + view.size() * 3);
  char* o = out.data() + at;
  for (const char16_t c : view) {
    if (c < 0x80) {
      // Underscore is in the list because Open XML strings spell escapes as _xHHHH_, so a literal
      // one can need escaping itself.
      if (c < 0x20 || c == 0x7F || c == u'&' || c == u'<' || c == u'>' || c == u'_') {
        out.resize(at);
        AppendCellText(out, automation::ToUtf8(view));
        return;
      }
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // A surrogate pair is one character of four UTF-8 bytes and cannot be encoded unit by unit.
      // What was written so far is dropped, since the general way starts over with the whole text.
      out.resize(at);
      AppendCellText(out, automation::ToUtf8(view));
      return;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// The letters of columns, made once for each column met.
class ColumnLetters {
 public:
  // The reference holds only until the next call: names_ may grow and move its strings, and other_
  // is overwritten.
  const std::string& operator()(int32_t column) {
    // Columns outside the sheet's range skip the table, where a negative one would index out of
    // bounds and a huge one would make it grow without need.
    if (column < 1 || column > kMaxColumns) {
      other_.clear();
      AppendColumnName(other_, column);
      return other_;
    }
    if (static_cast<size_t>(column) >= names_.size()) names_.resize(static_cast<size_t>(column) + 1);
    std::string& name = names_[static_cast<size_t>(column)];
    if (name.empty()) AppendColumnName(name, column);
    return name;
  }

 private:
  std::vector<std::string> names_;
  std::string other_;
};

// Readers may trim a text's outer white space unless told to keep it.
bool NeedsSpacePreserved(std::u16string_view text) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  // A line break anywhere in the text asks for preservation too, not only one at its ends.
  return !text.empty() && (space(text.front()) || space(text.back()) || text.find(u'\n') != std::u16string_view::npos);
}

// The <f> element of a formula the package did not hold as it stands.
std::string FormulaElement(const std::string& p, int32_t row, int32_t column, const CellFormula& f) {
  // A formula from a shared group comes out here as a plain one with its own text. An array
  // formula in B2 reaching down to row 5 gets the ref B2:B5, and one confined to its cell just B2.
  std::string out = "<" + p + "f";
  if (f.array) {
    out += " t=\"array\" ref=\"";
    AppendCellReference(out, row, column);
    if (f.arrayLastRow != row || f.arrayLastColumn != column) {
      out += ':';
      AppendCellReference(out, f.arrayLastRow, f.arrayLastColumn);
    }
    out += '"';
  }
  out += '>';
  AppendCellText(out, automation::ToUtf8(f.text));
  out += "</" + p + "f>";
  return out;
}

}  // namespace

std::unordered_set<uint64_t> DroppedFormulas(const Worksheet& sheet, const SheetWriteContext&) {
  // The package's formulas whose XML no longer holds: the cell's formula was removed or
  // replaced, or it shares the text of a cell whose formula went (such cells are
  // written with their own text).
  std::unordered_set<uint64_t> dropped;
  const auto& raw = sheet.source().formulas;
  if (raw.empty()) return dropped;
  const auto& now = sheet.formulas();
  std::unordered_set<int32_t> droppedGroups;
  for (const auto& [key, xml] : raw) {
    auto it = now.find(key);
    // A formula missing from the model and one replaced since reading both fail this test.
    if (it != now.end() && it->second.asRead) continue;
    dropped.insert(key);
    FormulaShape shape = ShapeOf(xml);
    if (shape.shared && shape.anchor) droppedGroups.insert(std::atoi(shape.si.c_str()));
  }
  // Say A1 anchors a group that A2 and A3 share. Overwriting A1 adds A2 and A3 here, because their
  // stored XML has lost the text it refers to. Overwriting A2 alone adds only A2, as it is no
  // anchor.
  if (!droppedGroups.empty())
    for (const auto& [key, f] : now)
      if (f.sharedGroup >= 0 && droppedGroups.count(f.sharedGroup)) dropped.insert(key);
  return dropped;
}

std::string DimensionRef(const Worksheet& sheet) {
  int32_t r1, c1, r2, c2;
  std::string ref;
  // A single used cell gives a reference without a colon.
  if (!sheet.UsedBounds(r1, c1, r2, c2)) return "A1";
  AppendCellReference(ref, r1, c1);
  if (r1 != r2 || c1 != c2) {
    ref.push_back(':');
    AppendCellReference(ref, r2, c2);
  }
  return ref;
}

namespace {

// The rows [first, end) of the sheet's rows. With a stream, what was appended goes on
// into it row by row.
void AppendRows(std::string& out, const Worksheet& sheet, const SheetWriteContext& context,
                const std::unordered_set<uint64_t>& droppedFormulas, size_t first, size_t end,
                zip::DeflateStream* stream) {
  // How much XML gathers before it goes on into the stream.
  constexpr size_t kStreamChunk = 256u << 10;
  const std::string& p = context.prefix;
  const auto& formulas = sheet.source().formulas;
  const auto& cellFormulas = sheet.formulas();
  const Workbook& workbook = *context.workbook;
  // These live outside the loops because formula may point at them until the cell is written; each
  // holds one cell's formula at a time.
  std::string renamedFormula, generatedFormula;
  // The tags of every cell, with the prefix in them, made once.
  const std::string cellOpen = "<" + p + "c r=\"", cellClose = "</" + p + "c>";
  const std::string valueOpen = "<" + p + "v>", valueClose = "</" + p + "v>";
  const std::string inlineOpen = "\" t=\"inlineStr\"><" + p + "is><" + p + "t>";
  const std::string inlineOpenKeepingSpace =
      "\" t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">";
  const std::string inlineClose = "</" + p + "t></" + p + "is></" + p + "c>";
  ColumnLetters letters;
  char rowDigits[16];
  const auto& rows = sheet.rows();
  for (size_t rowIndex = first; rowIndex < end; ++rowIndex) {
    const Row& row = rows[rowIndex];
    // A row with neither cells nor attributes says nothing and is left out; one with attributes
    // alone is still written, self-closed.
    if (row.cells.empty() && row.sourceAttributes.empty()) continue;
    out += '<'; out += p; out += "row r=\"";
    const size_t rowDigitCount =
        static_cast<size_t>(std::to_chars(rowDigits, rowDigits + sizeof rowDigits, row.index).ptr - rowDigits);
    out.append(rowDigits, rowDigitCount);
    out += '"';
    // The attributes go in unchanged right behind the closing quote of r, so they must bring their
    // own leading space and no second r.
    out += row.sourceAttributes;
    if (row.cells.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    for (const CellEntry& entry : row.cells) {
      const Cell& cell = entry.cell;
      // The opening is built up in steps. Row 7, column 2, style 3 gives c r="B7" s="3 with the
      // last quote missing; every branch of the switch below therefore begins its text with that
      // quote.
      out += cellOpen;
      out += letters(entry.column);
      out.append(rowDigits, rowDigitCount);
      if (cell.style != 0) {
        out += "\" s=\"";
        AppendUnsigned(out, cell.style);
      }
      const std::string* formula = nullptr;
      if (!cellFormulas.empty()) {
        uint64_t key = Key(row.index, entry.column);
        auto own = cellFormulas.find(key);
        auto it = formulas.find(key);
        if (own == cellFormulas.end()) {
          // no formula
        } else if (own->second.asRead && it != formulas.end() && !droppedFormulas.count(key)) {
          // The stored XML is reused only if the cell still has the formula as read and its key
          // was not dropped. That keeps attributes which FormulaElement would not reproduce.
          formula = &it->second;
        } else {
          generatedFormula = FormulaElement(p, row.index, entry.column, own->second);
          formula = &generatedFormula;
        }
        if (formula && context.renames && !context.renames->empty()) {
          // A lone formula element is a small XML text of its own, so the renamer for whole parts
          // works on it, and its offsets count from the element's start.
          auto edits = RenameSheetsInPart(*formula, *context.renames);
          if (!edits.empty()) {
            renamedFormula = ApplyEdits(*formula, std::move(edits));
            formula = &renamedFormula;
          }
        }
      }
      // The cell reference (and style) attribute is still open until its quote.
      auto value = [&](auto&& body) {
        // The format wants the formula ahead of the value inside a cell.
        if (formula) out += *formula;
        out += valueOpen;
        body();
        out += valueClose;
      };
      switch (cell.kind) {
        case CellKind::Empty:
          // A formula without a result is written with no value element at all.
          if (formula) {
            out += "\">";
            out += *formula;
            out += cellClose;
          } else {
            out += "\"/>";
          }
          // This branch and the inline string branch close the cell themselves; falling through to
          // the shared closing tag would write it twice.
          continue;
        case CellKind::Number:
          out += "\">";
          value([&] {
            // The size check also covers the usual empty list, where nothing is shifted. With the
            // offset of 1462, a date held as 45000 is written as 43538.
            bool shifted = cell.style < context.dateStyles.size() && context.dateStyles[cell.style];
            AppendNumber(out, shifted ? cell.number - automation::kDate1904Offset : cell.number);
          });
          break;
        case CellKind::Boolean:
          out += "\" t=\"b\">";
          value([&] { out += cell.number != 0 ? '1' : '0'; });
          break;
        case CellKind::Error:
          out += "\" t=\"e\">";
          value([&] { out += ErrorText(cell.number); });
          break;
        case CellKind::Text:
          // A formula's text result is written out in the value, never as a shared string index or
          // an inline string.
          if (formula) {
            out += "\" t=\"str\">";
            value([&] { AppendText(out, workbook.TextAt(cell.text)); });
          } else if (cell.text < context.sharedStringCount) {
            out += "\" t=\"s\">";
            value([&] { AppendUnsigned(out, cell.text); });
          } else {
            const std::u16string_view text = workbook.TextAt(cell.text);
            out += NeedsSpacePreserved(text) ? inlineOpenKeepingSpace : inlineOpen;
            AppendText(out, text);
            out += inlineClose;
            continue;
          }
          break;
      }
      out += cellClose;
    }
    out += "</"; out += p; out += "row>";
    // The size is tested only after a whole row, so a chunk can run past the limit, and what
    // remains after the last row stays in out.
    if (stream && out.size() >= kStreamChunk) {
      stream->Write(out);
      out.clear();
    }
  }
}

void OpenSheetData(std::string& out, const std::string& p) {
  out += '<'; out += p; out += "sheetData>";
}
void CloseSheetData(std::string& out, const std::string& p) {
  out += "</"; out += p; out += "sheetData>";
}

// Parts of a large sheet's XML are written at once, each of about this many cells.
constexpr size_t kCellsPerPart = 4096;
constexpr int kPartsAtOnce = 8;

}  // namespace

void AppendSheetData(std::string& out, const Worksheet& sheet, const SheetWriteContext& context,
                     const std::unordered_set<uint64_t>& droppedFormulas,
                     zip::DeflateStream* stream) {
  // With a stream, anything out already held goes into it ahead of the rows at the first flush.
  // The closing tag, and any rows since the last flush, are still in out on return, and the caller
  // must write them.
  OpenSheetData(out, context.prefix);
  AppendRows(out, sheet, context, droppedFormulas, 0, sheet.rows().size(), stream);
  CloseSheetData(out, context.prefix);
}

namespace {

// Row indexes where the parts of the sheet's XML start (and, last, the row count): cut
// where about as many cells lie before each cut.
std::vector<size_t> PartCuts(const Worksheet& sheet) {
  const auto& rows = sheet.rows();
  size_t cells = 0;
  for (const Row& row : rows) cells += row.cells.size();
  const int parts = platform::PartsFor(cells, kCellsPerPart, kPartsAtOnce);
  std::vector<size_t> cuts{0};
  size_t seen = 0;
  for (size_t i = 0; i < rows.size() && static_cast<int>(cuts.size()) < parts; ++i) {
    seen += rows[i].cells.size();
    // Multiplying across compares seen / cells with cuts / parts without fractions. Four rows of
    // 3000 cells with parts at 3 give the cuts 0, 2, 3, 4: after row two 18000 reaches 12000,
    // after row three 27000 reaches 24000.
    if (seen * static_cast<size_t>(parts) >= cells * cuts.size()) cuts.push_back(i + 1);
  }
  while (cuts.size() <= static_cast<size_t>(parts)) cuts.push_back(rows.size());
  // A few wide rows can leave repeated cuts: one row split for 4 parts gives 0, 1, 1, 1, 1. The
  // later pieces then hold no rows, but the last one still carries the closing tag.
  cuts.back() = rows.size();
  return cuts;
}

// The parts at once; finish (when given) takes each part on the thread that wrote it.
std::vector<std::string> WriteParts(const Worksheet& sheet, const SheetWriteContext& context,
                                    const std::unordered_set<uint64_t>& droppedFormulas,
                                    size_t expectedBytes, const std::vector<size_t>& cuts,
                                    const std::function<void(size_t, const std::string&)>& finish) {
  // The vector has its full size before the threads start, and each thread touches only its own
  // element, so no lock is needed.
  std::vector<std::string> pieces(cuts.size() - 1);
  platform::RunTogetherRethrowing(static_cast<int>(pieces.size()), [&](int part) {
    const size_t i = static_cast<size_t>(part);
    // The even share plus some slack is only a hint; a piece that needs more simply grows.
    pieces[i].reserve(expectedBytes / pieces.size() + 1024);
    if (i == 0) OpenSheetData(pieces[i], context.prefix);
    // No stream is passed, because the parts run at the same time and would reach it out of order.
    AppendRows(pieces[i], sheet, context, droppedFormulas, cuts[i], cuts[i + 1], nullptr);
    if (i + 1 == pieces.size()) CloseSheetData(pieces[i], context.prefix);
    if (finish) finish(i, pieces[i]);
  });
  return pieces;
}

}  // namespace

std::vector<std::string> SheetDataInParts(const Worksheet& sheet, const SheetWriteContext& context,
                                          const std::unordered_set<uint64_t>& droppedFormulas,
                                          size_t expectedBytes) {
  return WriteParts(sheet, context, droppedFormulas, expectedBytes, PartCuts(sheet), nullptr);
}

// This walks all rows to count their cells, so it is worth keeping the result rather than asking
// again.
size_t SheetDataPartCount(const Worksheet& sheet) { return PartCuts(sheet).size() - 1; }

std::vector<SheetDataPiece> DeflatedSheetDataInParts(const Worksheet& sheet, const SheetWriteContext& context,
                                                     const std::unordered_set<uint64_t>& droppedFormulas,
                                                     size_t expectedBytes, int level) {
  // The cuts are made once and handed on, so that the deflated list has exactly one slot for each
  // piece.
  const std::vector<size_t> cuts = PartCuts(sheet);
  std::vector<std::string> deflated(cuts.size() - 1);
  std::vector<std::string> xml =
      WriteParts(sheet, context, droppedFormulas, expectedBytes, cuts, [&](size_t i, const std::string& part) {
        // Since no piece ends the stream, the deflated pieces must be joined in order and the
        // caller must supply the end.
        deflated[i] = zip::DeflatePiece(part, level, false);
      });
  std::vector<SheetDataPiece> pieces(xml.size());
  for (size_t i = 0; i < xml.size(); ++i) pieces[i] = SheetDataPiece{std::move(xml[i]), std::move(deflated[i])};
  return pieces;
}

void WriteNewWorksheet(zip::DeflateStream& stream, const Worksheet& sheet,
                       const Workbook& workbook, bool tabSelected) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  out += "<dimension ref=\"" + DimensionRef(sheet) + "\"/>";
  out += tabSelected ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                     : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
  out += "<sheetFormatPr defaultRowHeight=\"15\"/>";
  // The defaults suit a sheet with no package behind it: no prefix, no renames, no date shift, and
  // a shared string count of 0, which makes every text without a formula an inline string.
  SheetWriteContext context;
  context.workbook = &workbook;
  AppendSheetData(out, sheet, context, DroppedFormulas(sheet, context), &stream);
  // The schema fixes the order of these elements, with the page margins after the cell data.
  out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  out += "</worksheet>";
  // This sends what AppendSheetData left in out along with the closing tags; ending the stream is
  // left to the caller.
  stream.Write(out);
}

}  // namespace quillet::engine::formats
