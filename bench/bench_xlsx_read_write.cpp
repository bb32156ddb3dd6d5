// The xlsx reader and writer on a 100,000 x 10 workbook (texts, integers, decimals,
// dates) written by openpyxl: read time and peak memory against the sheet's XML size,
// Range.Value of the used range through the object model, and the same work done by
// openpyxl and LibreOffice; then saving 100,000 x 10 texts, and changing one cell of
// the large workbook and saving it.
//
//   bench_xlsx [--no-external] [ROWS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "automation/dispids.h"
#include "engine/engine.h"
#include "engine/formats/xlsx_format.h"
#include "engine/zip/zip_archive.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident and peak resident memory of this process, in MiB.
double CurrentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double TimeCommand(const std::string& command) {
  auto start = Clock::now();
  int rc = std::system(command.c_str());
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool external = true;
  long rows = 100000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-external") external = false;
    else rows = std::atol(a.c_str());
  }
  const std::string python = "/usr/bin/python3";
  const std::string script = std::string(QUILLET_SOURCE_DIR) + "/tests/fixtures/xlsx_fixtures.py";
  const std::string dataDir = std::string(QUILLET_BUILD_DIR) + "/bench_data/xlsx";
  std::system(("mkdir -p '" + dataDir + "'").c_str());
  const std::string input = dataDir + "/mixed_" + std::to_string(rows) + "x10.xlsx";
  if (access(input.c_str(), R_OK) != 0) {
    std::printf("generating %s with openpyxl write_only ...\n", input.c_str());
    if (std::system((python + " " + script + " bench '" + input + "' " + std::to_string(rows) + " 10").c_str()) != 0)
      return 1;
  }

  std::string bytes = ReadAll(input);
  uint64_t sheetXml = 0;
  {
    engine::zip::ZipArchive archive(bytes);
    for (const auto& e : archive.entries())
      if (e.name.find("worksheets/") != std::string::npos) sheetXml += e.uncompressedSize;
  }
  double baseline = CurrentMiB();
  auto start = Clock::now();
  auto book = engine::formats::ReadXlsx(bytes);
  double readSeconds = Seconds(start);
  double peak = PeakMiB();
  std::printf("file %.1f MiB, sheet XML %.1f MiB\n", bytes.size() / 1048576.0, sheetXml / 1048576.0);
  std::printf("ReadXlsx                 %7.3f s   peak RSS %.1f MiB, %.1f MiB above the %.1f MiB before (%.2fx the sheet XML)\n",
              readSeconds, peak, peak - baseline, baseline, (peak - baseline) / (sheetXml / 1048576.0));

  // Open and Range.Value of the used range through the object model.
  {
    using automation::InvokeKind;
    using automation::Variant;
    auto app = engine::CreateApplication();
    auto startOpen = Clock::now();
    auto books = app->Invoke(automation::dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
    std::u16string path(input.begin(), input.end());
    auto wb = books->Invoke(automation::dispid::kWorkbooksOpen, InvokeKind::Call, {Variant::Text(path)}).object();
    double openSeconds = Seconds(startOpen);
    auto sheets = wb->Invoke(automation::dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
    auto sheet = sheets->Invoke(automation::dispid::kCollectionItem, InvokeKind::Get, {Variant::I2(1)}).object();
    auto startValue = Clock::now();
    auto used = sheet->Invoke(automation::dispid::kWorksheetUsedRange, InvokeKind::Get, {}).object();
    Variant value = used->Invoke(automation::dispid::kRangeValue, InvokeKind::Get, {});
    double valueSeconds = Seconds(startValue);
    std::printf("Workbooks.Open           %7.3f s\n", openSeconds);
    std::printf("UsedRange.Value          %7.3f s   (array %s)\n", valueSeconds,
                value.type() == automation::VarType::ArrayOfVariant ? "ok" : "MISSING");
    app->Invoke(automation::dispid::kApplicationQuit, InvokeKind::Call, {});
  }

  if (external) {
    double openpyxl = TimeCommand(python + " " + script + " read-all '" + input + "' > /dev/null");
    std::printf("openpyxl read_only       %7.3f s   (ReadXlsx %.1fx faster)\n", openpyxl, openpyxl / readSeconds);
    std::string profile = dataDir + "/lo-profile";
    double soffice = TimeCommand("soffice -env:UserInstallation=file://" + profile +
                                 " --headless --convert-to csv --outdir '" + dataDir + "/csv' '" + input +
                                 "' > /dev/null 2>&1");
    std::printf("soffice --convert-to csv %7.3f s   (ReadXlsx %.1fx faster)\n", soffice, soffice / readSeconds);
  }

  // Open the large workbook, change one cell, save.
  {
    auto startChange = Clock::now();
    auto changed = engine::formats::ReadXlsx(bytes);
    auto& sheet = *changed->sheets()[0];
    engine::Cell cell = sheet.At(50, 2);
    cell.kind = engine::CellKind::Number;
    cell.number = 12345;
    sheet.Set(50, 2, cell);
    std::string saved = engine::formats::WriteXlsx(*changed);
    std::printf("open, change 1, save     %7.3f s   (%.1f MiB)\n", Seconds(startChange), saved.size() / 1048576.0);
  }

  // Save 100,000 x 10 texts.
  {
    engine::Workbook texts;
    texts.sheets().push_back(std::make_unique<engine::Worksheet>(u"Data"));
    auto& sheet = *texts.sheets()[0];
    for (long r = 1; r <= rows; ++r) {
      auto& row = sheet.AppendRow(static_cast<int32_t>(r));
      for (int c = 1; c <= 10; ++c) {
        std::string t = "text " + std::to_string(r - 1) + " " + std::to_string(c - 1);
        engine::Cell cell{engine::CellKind::Text, 0, 0, texts.InternText(std::u16string(t.begin(), t.end()))};
        row.cells.push_back(engine::CellEntry{c, cell});
      }
    }
    auto startSave = Clock::now();
    std::string saved = engine::formats::WriteXlsx(texts);
    double saveSeconds = Seconds(startSave);
    std::printf("WriteXlsx texts          %7.3f s   (%.1f MiB)\n", saveSeconds, saved.size() / 1048576.0);
    if (external) {
      double openpyxl = TimeCommand(python + " " + script + " bench-texts '" + dataDir + "/openpyxl_texts.xlsx' " +
                                    std::to_string(rows) + " 10");
      std::printf("openpyxl write_only      %7.3f s   (WriteXlsx %.1fx faster)\n", openpyxl, openpyxl / saveSeconds);
    }
  }
  return 0;
}
