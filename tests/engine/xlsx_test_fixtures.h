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

#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_writer.h"
#include "engine/zip/zip_archive.h"
#include "engine/zip/zip_writer.h"
#include "support/test_support.h"

namespace quillet::engine::formats::testing_support {

// A temporary folder that is removed when the test program ends.
inline std::string ScratchDir(const std::string& tag) {
  struct Cleanup {
    std::vector<std::string> dirs;
    ~Cleanup() {
      for (const auto& d : dirs) quillet::testing::RunCommand("rm -rf '" + d + "'");
    }
  };
  static Cleanup cleanup;
  std::string dir = quillet::testing::MakeTempDir(tag);
  cleanup.dirs.push_back(dir);
  return dir;
}

inline std::string FixtureScript() { return quillet::testing::SourceDir() + "/tests/fixtures/xlsx_fixtures.py"; }

inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    std::string d = ScratchDir("xlsx-fixtures");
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

// The CSV texts LibreOffice makes of a package's sheets, by sheet name: of one sheet
// (1-based), or of all with sheet 0. Empty on failure.
inline std::map<std::string, std::string> LibreOfficeCsvSheets(const std::string& path, int sheet = 0) {
  std::map<std::string, std::string> sheets;
  std::string dir = ScratchDir("xlsx-lo");
  std::string filter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false," +
                       std::to_string(sheet == 0 ? -1 : sheet);
  std::string command = "soffice -env:UserInstallation=file://" + dir + "/profile --headless --convert-to '" +
                        filter + "' --outdir '" + dir + "/out' '" + path + "' >/dev/null 2>&1";
  if (quillet::testing::RunCommand(command) != 0) return sheets;
  // Files are named <file>-<sheet>.csv.
  std::string base = path.substr(path.rfind('/') + 1);
  base = base.substr(0, base.rfind('.')) + "-";
  std::string listing = dir + "/list";
  quillet::testing::RunCommand("ls '" + dir + "/out' > '" + listing + "'");
  std::istringstream names(quillet::testing::ReadFile(listing));
  std::string name;
  while (std::getline(names, name)) {
    if (name.size() <= base.size() + 4 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
    sheets[name.substr(base.size(), name.size() - base.size() - 4)] = quillet::testing::ReadFile(dir + "/out/" + name);
  }
  return sheets;
}

// The CSV text of one sheet (1-based).
inline std::string LibreOfficeCsv(const std::string& path, int sheet = 1) {
  auto sheets = LibreOfficeCsvSheets(path, sheet);
  return sheets.empty() ? std::string() : sheets.begin()->second;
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
