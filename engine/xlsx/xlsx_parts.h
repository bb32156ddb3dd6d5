// Helpers shared by the xlsx reader and writer: relationships, part names, cell
// references and value texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::formats {

struct Relationship {
  std::string id;
  std::string type;    // full type URI
  std::string target;  // resolved part name (no leading '/'); raw target when external
  bool external = false;
};

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelationshipsPartOf(const std::string& partName);
// Parses a relationships part; targets are resolved against the folder of sourcePart.
std::vector<Relationship> ParseRelationships(std::string_view xml, const std::string& sourcePart);
// True when the type URI ends with "/" + kind (e.g. "worksheet").
bool RelationshipIs(const Relationship& rel, std::string_view kind);
// Resolves a relationship target against the folder of the source part ("../a",
// "/xl/b", "c/d").
std::string ResolvePartName(const std::string& sourcePart, std::string_view target);

// "B3" -> row 3, column 2; false when it is not a cell reference.
bool ParseCellReference(std::string_view ref, int32_t& row, int32_t& column);
void AppendColumnName(std::string& out, int32_t column);
void AppendCellReference(std::string& out, int32_t row, int32_t column);

// Excel's error texts <-> xlErr numbers ("#N/A" <-> 2042); unknown texts give #VALUE!.
double ErrorNumber(std::string_view text);
const char* ErrorText(double number);

// Cell texts: Excel writes characters XML cannot hold as _xHHHH_ (and the underscore
// of a literal text of that shape as _x005F_). Decodes those in place.
void DecodeExcelEscapes(std::string& utf8);
// Appends a cell text for element content: XML-escaped, with Excel's escapes.
void AppendCellText(std::string& out, std::string_view utf8);

// The shortest text that reads back as the same double.
void AppendNumber(std::string& out, double value);
// Parses a number as the file writes it; false when it is none.
bool ParseNumber(std::string_view text, double& value);
// An ISO 8601 date/time ("2024-03-15T09:30:00") as an Excel serial; false when not one.
bool ParseIsoDate(std::string_view text, double& serial);

}  // namespace quillet::engine::formats
