// Fixture workbooks for the xlsx tests, written once per test program by
// tests/fixtures/xlsx_fixtures.py (openpyxl, LibreOffice), and ways to ask those tools
// what they read in a package.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/formats/xlsx_format.h"
#include "engine/zip/zip_archive.h"
#include "engine/zip/zip_writer.h"
#include "support/test_support.h"

namespace quillet::engine::formats::testing_support {

inline std::string FixtureScript() { return quillet::testing::SourceDir() + "/tests/fixtures/xlsx_fixtures.py"; }

inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    std::string d = quillet::testing::MakeTempDir("xlsx-fixtures");
    std::string command = quillet::testing::Python() + " " + FixtureScript() + " make " + d + " --libreoffice";
    if (quillet::testing::RunCommand(command) != 0) throw std::runtime_error("fixture script failed: " + command);
    return d;
  }();
  return dir;
}

inline std::string FixtureBytes(const std::string& name) {
  return quillet::testing::ReadFile(FixtureDir() + "/" + name);
}

// A cell as openpyxl reads it (see the script's dump command).
struct DumpedCell {
  std::string type, value, numberFormat, bold, fill;
};
struct Dump {
  std::vector<std::string> sheetNames;
  int active = -1;
  std::map<std::string, DumpedCell> cells;  // "sheet!A1" -> cell
  bool ok = false;
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

inline Dump OpenpyxlDump(const std::string& path) {
  Dump dump;
  std::string out = path + ".dump";
  if (quillet::testing::RunCommand(quillet::testing::Python() + " " + FixtureScript() + " dump '" + path + "' > '" +
                                   out + "' 2>&1") != 0)
    return dump;
  std::istringstream lines(quillet::testing::ReadFile(out));
  std::string line;
  if (!std::getline(lines, line)) return dump;
  dump.sheetNames = SplitTabs(line);
  dump.active = std::stoi(dump.sheetNames.back());
  dump.sheetNames.pop_back();
  while (std::getline(lines, line)) {
    auto f = SplitTabs(line);
    if (f.size() < 7) continue;
    dump.cells[f[0] + "!" + f[1]] = DumpedCell{f[2], f[3], f[4], f[5], f[6]};
  }
  dump.ok = true;
  return dump;
}

// The CSV text LibreOffice makes of one sheet (1-based) of a package ("" on failure).
inline std::string LibreOfficeCsv(const std::string& path, int sheet = 1) {
  std::string dir = quillet::testing::MakeTempDir("xlsx-lo");
  std::string filter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false," +
                       std::to_string(sheet);
  std::string command = "soffice -env:UserInstallation=file://" + dir + "/profile --headless --convert-to '" +
                        filter + "' --outdir '" + dir + "/out' '" + path + "' >/dev/null 2>&1";
  if (quillet::testing::RunCommand(command) != 0) return "";
  // The file is named after the sheet: take the one CSV file there is.
  std::string listing = dir + "/list";
  quillet::testing::RunCommand("ls '" + dir + "/out' > '" + listing + "'");
  std::istringstream names(quillet::testing::ReadFile(listing));
  std::string name;
  while (std::getline(names, name))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
      return quillet::testing::ReadFile(dir + "/out/" + name);
  return "";
}

// The package with one part replaced (or removed when content is empty).
inline std::string ReplacePart(const std::string& package, const std::string& name,
                               std::optional<std::string> content) {
  zip::ZipArchive archive(package);
  zip::ZipWriter writer;
  for (const auto& e : archive.entries()) {
    if (e.name != name) writer.AddRaw(archive, e);
    else if (content) writer.Add(name, *content);
  }
  if (!archive.Find(name) && content) writer.Add(name, *content);
  return writer.Finish();
}

inline std::string PartText(const std::string& package, const std::string& name) {
  zip::ZipArchive archive(package);
  const auto* e = archive.Find(name);
  return e ? archive.Extract(*e) : std::string();
}

}  // namespace quillet::engine::formats::testing_support
