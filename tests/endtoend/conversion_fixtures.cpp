/*
 * Builds the conversion tests' input workbooks and reads the outputs back without the code under
 * test: workbooks pass through short Python scripts using openpyxl, and code page 936 text through
 * iconv. Sheet contents go to the interpreter as a JSON file and come back as text split on two
 * control characters. MakeConversionTree makes a new folder pair per call and points it at one set
 * of reference workbooks, which is built on first use and then shared. Failures surface as false,
 * an empty result or an empty root, so callers must check before they go on.
 */
#include "endtoend/conversion_fixtures.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>

#include "support/test_support.h"

namespace quillet::testing {
namespace {

// Escapes only what JSON demands: quote, backslash and control bytes. Bytes of UTF-8 characters
// pass unchanged, which is why the Python script opens the file as UTF-8.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as signed char, the bytes of Chinese characters would be negative,
  // pass the test for c < 0x20 and be escaped as control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  // Room for growth, since one call must convert everything: a two-byte GBK character becomes up
  // to three UTF-8 bytes. Empty input still gets 16 bytes.
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv reports invalid input, a sequence cut off at the end and a full buffer alike as -1. The
  // output string was cleared before, so it stays empty then.
  if (rc == static_cast<size_t>(-1)) return false;
  // dstLeft counts the unused bytes. One three-byte UTF-8 character gives a buffer of 28; GBK uses
  // two, dstLeft is 26, and two bytes are kept.
  out.assign(buffer.data(), buffer.size() - dstLeft);
  return true;
}

// Splits CSV text whose records end in CR LF, honouring quoted fields.
Rows ParseCsv(const std::string& text, bool& ok) {
  Rows rows;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one, or "a""b" would end its quoted
      // part after the a. The extra step of i skips the second quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The field is pushed even when empty, so "a," before CR LF gives two fields and a blank
      // line gives a record of one empty field.
      record.push_back(field);
      field.clear();
      rows.push_back(record);
      record.clear();
      ++i;
    } else if (c == '\n') {
      ok = false;  // a bare line feed ends no record
      field += c;
    } else {
      field += c;
    }
  }
  // An unclosed quote that swallowed a CR LF is caught here too, because that text is still in the
  // field.
  if (!field.empty() || !record.empty()) ok = false;  // last record without CR LF
  return rows;
}

// Returns one piece more than there are separators: empty text gives one empty piece, and a
// separator at the end adds an empty last piece. ReadXlsx relies on both.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    pieces.push_back(text.substr(start, end - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

// One interpreter run writes all the books in order, so an error in one leaves the later ones
// unwritten.
bool WriteWorkbooks(const std::vector<std::pair<std::string, std::vector<SheetSpec>>>& books) {
  std::string json = "[";
  for (size_t b = 0; b < books.size(); ++b) {
    json += (b ? ",{" : "{") + JsonString("path") + ":" + JsonString(books[b].first) + ",\"sheets\":[";
    const auto& sheets = books[b].second;
    for (size_t s = 0; s < sheets.size(); ++s) {
      // The std::string is needed because two character literals cannot be joined with +.
      json += (s ? ",{" : "{") + std::string("\"name\":") + JsonString(sheets[s].name) + ",\"rows\":[";
      for (size_t r = 0; r < sheets[s].rows.size(); ++r) {
        json += r ? ",[" : "[";
        for (size_t c = 0; c < sheets[s].rows[r].size(); ++c)
          json += (c ? "," : "") + JsonString(sheets[s].rows[r][c]);
        json += "]";
      }
      json += "]}";
    }
    json += "]}";
  }
  json += "]";
  const std::string dir = MakeTempDir("convfix");
  WriteFile(dir + "/books.json", json);
  // The default sheet is removed so that the tabs are just the given sheets in their order, which
  // matters to lookups by sheet.
  WriteFile(dir + "/write.py",
            "import json, sys, openpyxl\n"
            "for book in json.load(open(sys.argv[1], encoding='utf-8')):\n"
            "    wb = openpyxl.Workbook()\n"
            "    wb.remove(wb.active)\n"
            "    for sheet in book['sheets']:\n"
            "        ws = wb.create_sheet(sheet['name'])\n"
            "        for row in sheet['rows']:\n"
            "            ws.append([None if v == '' else v for v in row])\n"
            "    wb.save(book['path'])\n");
  return RunCommand(Python() + " " + dir + "/write.py " + dir + "/books.json") == 0;
}

Rows ReadCsv(const std::string& path, bool& ok) {
  // Set first because ParseCsv only ever lowers the flag.
  ok = true;
  std::string utf8;
  // Decoding comes before splitting: in UTF-8 no byte of a multibyte character equals a comma,
  // quote or line end, so ParseCsv may go byte by byte.
  if (!Convert("UTF-8", "GBK", ReadFile(path), utf8)) {
    ok = false;
    return {};
  }
  return ParseCsv(utf8, ok);
}

Rows ReadXlsx(const std::string& path) {
  const std::string dir = MakeTempDir("convread");
  // Cells are joined by 0x1f and rows ended by 0x1e, so commas, quotes and line breaks in cells
  // need no escaping.
  WriteFile(dir + "/read.py",
            "import sys, openpyxl\n"
            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
            "out = open(sys.argv[2], 'w', encoding='utf-8', newline='')\n"
            "for row in ws.iter_rows(values_only=True):\n"
            "    out.write('\\x1f'.join('' if v is None else str(v) for v in row) + '\\x1e')\n");
  if (RunCommand(Python() + " " + dir + "/read.py '" + path + "' " + dir + "/rows.txt") != 0)
    return {};
  Rows rows;
  const std::string text = ReadFile(dir + "/rows.txt");
  for (const std::string& line : SplitOn(text, '\x1e')) rows.push_back(SplitOn(line, '\x1f'));
  // Safe for an empty sheet as well: SplitOn then gives a single empty piece, and removing it
  // leaves no rows.
  rows.pop_back();  // the empty piece after the last record separator
  return rows;
}

// An empty result means either empty input or a character that GBK cannot hold.
std::string ToCp936(const std::string& utf8) {
  std::string out;
  return Convert("GBK", "UTF-8", utf8, out) ? out : std::string();
}

}  // namespace quillet::testing

namespace quillet::testing {

const std::vector<std::string> kMappingHeader = {
    "Investment type name", "investmenttypeid", "MarketingObjectiveId",
    "Project/Promotion ObjectiveId", "MechanicId", "Marketing Objective Name",
    "Project/Promotion Objective Name", "Mechanic Name"};

namespace {

// A fresh folder below the temporary folder. The file tag of a promotion workbook is cut
// from the whole path at its first '-' and first '.', so the folders above the inputs
// must hold neither.
std::string MakeTagSafeDir(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (base.find_first_of("-.") != std::string::npos) base = "/tmp";
  std::string pattern = base + "/qconv" + tag + "XXXXXX";
  // mkdtemp replaces the six X in place, so pattern is then the real path. The tag becomes part of
  // it and must itself hold no '-' or '.'.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The reference workbooks are only read: one set serves every test of the program.
std::string ReferenceFolder() {
  // Runs once, on the first call. A failure is kept as well: every later call then returns the
  // empty string.
  static const std::string folder = [] {
    const std::string dir = MakeTagSafeDir("ref");
    if (dir.empty()) return std::string();
    // Also builds the header row, which keeps code in column A and name in column H for all rows.
    const auto customer = [](const std::string& code, const std::string& name) {
      return std::vector<std::string>{code, "KA", "L5", "East", "Direct", "Y", "2024", name};
    };
    const bool ok = WriteWorkbooks({
        {dir + "/mapping.xlsx",
         {{"Map",
           {kMappingHeader,
            {"折扣", "IT03", "MO12", "PO22", "ME32", "提升销量", "价格促销", "直接折扣"},
            {"堆头费", "IT01", "MO10", "PO20", "ME30", "提升品牌", "扩大陈列", "堆头陈列"},
            {"折扣", "IT05", "MO15", "PO25", "ME35", "销量", "促销", "折让"}}}}},
        {dir + "/products.xlsx",
         {{"8021", {{"code", "name"}, {"000000000020000001", "维达抽纸"}}},
          {"8011",
           {{"code", "name"},
            {"000000000010000001", "清风纸巾"},
            {"000000000010000002", "清风湿巾"},
            {"P-77", "短码产品"}}}}},
        {dir + "/customers.xlsx",
         {{"8021", {customer("code", "name"), customer("C200001", "沃尔玛 深圳")}},
          {"8011",
           {customer("code", "name"), customer("C100001", "华润万家"),
            customer("C100002", "永辉超市")}}}},
        {dir + "/projects.xlsx",
         {{"8021", {{"name", "id"}, {"华南陈列", "QP-201"}}},
          {"8011", {{"name", "id"}, {"春节堆头", "QP-101"}}}}},
    });
    return ok ? dir : std::string();
  }();
  return folder;
}

}  // namespace

ConversionTree MakeConversionTree(const std::string& tag) {
  ConversionTree t;
  const std::string ref = ReferenceFolder();
  const std::string root = MakeTagSafeDir(tag);
  if (ref.empty() || root.empty()) return t;
  t.in = root + "/in";
  t.out = root + "/out";
  t.mapping = ref + "/mapping.xlsx";
  t.products = ref + "/products.xlsx";
  t.customers = ref + "/customers.xlsx";
  t.projects = ref + "/projects.xlsx";
  if (RunCommand("mkdir -p '" + t.in + "' '" + t.out + "'") != 0) return t;
  // Set last, so a filled root tells the caller that the reference workbooks and both folders
  // exist.
  t.root = root;
  return t;
}

}  // namespace quillet::testing
