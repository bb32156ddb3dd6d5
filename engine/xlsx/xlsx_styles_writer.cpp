/*
 * Turns the workbook's style list into SpreadsheetML, either as a whole new styles part or as text
 * edits on a package's own part. Both ways pass the styles in index order through one id
 * allocator, which settles a style's number format id, and wrap that id in an xf element that
 * leaves font, fill and border at entry 0. The allocator remembers the codes it had to number
 * itself, so its added formats are complete only after the xf elements are built. When extending,
 * the spans recorded in the package must belong to the very text being edited.
 */
#include "engine/xlsx/xlsx_styles_writer.h"

#include <map>

#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"
#include "engine/xlsx/xlsx_edits.h"
#include "engine/xml/xml_reader.h"

namespace quillet::engine::formats {

namespace {

constexpr uint32_t kFirstCustomFormat = 164;

// Gives each style's number format an id: built-in where the code is a built-in one,
// else a custom id (reusing the package's own ids for codes it has).
class FormatIds {
 public:
  // Ids 5-8 are the reader's locale currency (a Chinese Excel shows them with its own
  // sign), so a "$" format is saved with its code rather than by one of those ids.
  static bool IsBuiltinForSaving(uint32_t id) {
    // Ids 4 and 9 pass, for instance, while 5, 8 and 164 do not.
    return id < kFirstCustomFormat && (id < 5 || id > 8);
  }

  // A built-in id stands for its displayed code and for the name packages give it.
  static bool IsCodeOfBuiltin(uint32_t id, const std::u16string& code) {
    return numfmt::BuiltinFormatCode(id) == code || numfmt::PackageFormatCode(id) == code;
  }

  // Only a reference is kept, so the map must outlive this object. New ids start above the highest
  // one in use: with 165 and 170 present the next is 171, and with an empty map it is 164.
  explicit FormatIds(const std::map<std::u16string, uint32_t>& existing) : existing_(existing) {
    for (const auto& [code, id] : existing)
      if (id >= next_) next_ = id + 1;
  }

  uint32_t IdFor(const CellStyle& style) {
    if (style.formatCode.empty() || style.formatCode == u"General") return 0;
    // The style's own id is tried before the scan, so it survives where another built-in id
    // matches the same code. An id that does not fit the code is passed over.
    if (IsBuiltinForSaving(style.numberFormatId) && IsCodeOfBuiltin(style.numberFormatId, style.formatCode))
      return style.numberFormatId;
    for (uint32_t id = 0; id < 50; ++id)
      if (IsBuiltinForSaving(id) && IsCodeOfBuiltin(id, style.formatCode)) return id;
    auto it = existing_.find(style.formatCode);
    if (it != existing_.end()) return it->second;
    // Two styles with the same new code share one id, so the format is declared once.
    auto added = added_.find(style.formatCode);
    if (added != added_.end()) return added->second;
    uint32_t id = next_++;
    added_.emplace(style.formatCode, id);
    return id;
  }

  // <numFmt> elements for the ids handed out here.
  std::string AddedElements(const std::string& prefix) const {
    // added_ is sorted by code, so it is turned round to list the elements by id. No two codes get
    // the same new id, so no entry is lost on the way.
    std::map<uint32_t, std::u16string> byId;
    for (const auto& [code, id] : added_) byId.emplace(id, code);
    std::string out;
    for (const auto& [id, code] : byId) {
      out += "<" + prefix + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
      xml::AppendEscaped(out, automation::ToUtf8(code));
      out += "\"/>";
    }
    return out;
  }
  size_t addedCount() const { return added_.size(); }

 private:
  const std::map<std::u16string, uint32_t>& existing_;
  std::map<std::u16string, uint32_t> added_;
  uint32_t next_ = kFirstCustomFormat;
};

std::string XfElement(const std::string& prefix, uint32_t formatId) {
  std::string out = "<" + prefix + "xf numFmtId=\"" + std::to_string(formatId) +
                    "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
  if (formatId != 0) out += " applyNumberFormat=\"1\"";
  return out + "/>";
}

// The prefix (with colon) of the element whose start tag begins at offset.
std::string PrefixAt(const std::string& text, size_t offset, std::string_view localName) {
  size_t nameEnd = text.find(localName, offset);
  // With the tag at offset 10 and the local name found at 13, the two characters from 11 are the
  // prefix and its colon. A name right after the opening bracket means no prefix.
  if (nameEnd == std::string::npos || nameEnd <= offset + 1) return "";
  return text.substr(offset + 1, nameEnd - offset - 1);
}

}  // namespace

std::string NewStylesXml(const Workbook& workbook) {
  std::map<std::u16string, uint32_t> none;
  FormatIds ids(none);
  std::string xfs;
  // IdFor() records new codes as it goes, so this loop has to finish before addedCount() is read,
  // although numFmts comes before cellXfs in the output.
  for (const auto& style : workbook.styles()) xfs += XfElement("", ids.IdFor(style));
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (ids.addedCount())
    out += "<numFmts count=\"" + std::to_string(ids.addedCount()) + "\">" + ids.AddedElements("") + "</numFmts>";
  out +=
      "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
      "<scheme val=\"minor\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(workbook.styles().size()) + "\">" + xfs + "</cellXfs>";
  out +=
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
      "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
  return out;
}

std::string ExtendedStylesXml(const std::string& stylesXml, const XlsxPackage& package, const Workbook& workbook) {
  const auto& styles = workbook.styles();
  if (styles.size() <= package.cellXfsCount || !package.cellXfsStartTag.found) return stylesXml;
  std::string prefix = PrefixAt(stylesXml, package.cellXfsStartTag.begin, "cellXfs");
  FormatIds ids(package.customFormats);
  std::string xfs;
  // The position of an xf in cellXfs is its style index, so the new ones follow the existing
  // entries in the model's order.
  for (size_t i = package.cellXfsCount; i < styles.size(); ++i) xfs += XfElement(prefix, ids.IdFor(styles[i]));

  std::vector<TextEdit> edits;
  // An end tag offset equal to the end of the start tag is read as a self-closing element. It has
  // no inside to insert into, so one edit replaces it with start tag, entries and end tag.
  bool cellXfsSelfClosing = package.cellXfsEndTag == package.cellXfsStartTag.end;
  std::string cellXfsStart = "<" + prefix + "cellXfs count=\"" + std::to_string(styles.size()) + "\">";
  if (cellXfsSelfClosing) {
    edits.push_back({package.cellXfsStartTag.begin, package.cellXfsStartTag.end,
                     cellXfsStart + xfs + "</" + prefix + "cellXfs>"});
  } else {
    edits.push_back({package.cellXfsStartTag.begin, package.cellXfsStartTag.end, cellXfsStart});
    // A zero-length edit inserts the new entries just before the end tag and leaves the existing
    // ones untouched.
    edits.push_back({package.cellXfsEndTag, package.cellXfsEndTag, xfs});
  }
  if (ids.addedCount()) {
    std::string formats = ids.AddedElements(prefix);
    size_t total = package.customFormats.size() + ids.addedCount();
    std::string numFmtsStart = "<" + prefix + "numFmts count=\"" + std::to_string(total) + "\">";
    if (!package.numFmtsStartTag.found) {
      edits.push_back({package.styleSheetContent, package.styleSheetContent,
                       numFmtsStart + formats + "</" + prefix + "numFmts>"});
    } else if (package.numFmtsEndTag == package.numFmtsStartTag.end) {
      edits.push_back({package.numFmtsStartTag.begin, package.numFmtsStartTag.end,
                       numFmtsStart + formats + "</" + prefix + "numFmts>"});
    } else {
      // The start tag is replaced for its new count, and the added formats go in behind those
      // already there.
      edits.push_back({package.numFmtsStartTag.begin, package.numFmtsStartTag.end, numFmtsStart});
      edits.push_back({package.numFmtsEndTag, package.numFmtsEndTag, formats});
    }
  }
  // The offsets in the edits all count from stylesXml as it came in, so they are applied together
  // in one call.
  return ApplyEdits(stylesXml, std::move(edits));
}

}  // namespace quillet::engine::formats
