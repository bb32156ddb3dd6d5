// The xlsx reader and writer on a 100,000 x 10 workbook (texts, integers, decimals,
// dates) written by openpyxl: read time and peak memory against the sheet's XML size,
// Range.Value of the used range through the object model, and the same work done by
// openpyxl and LibreOffice; then saving 100,000 x 10 texts, and changing one cell of
// the large workbook and saving it.
//
// Saving goes through the object model as a job does: Range.Value put of the block,
// then Workbook.SaveAs as .xlsx and .csv.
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

#include <memory>
#include <vector>

#include "automation/dispids.h"
#include "engine/engine.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/zip/zip_archive.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the bytes unchanged, as binary mode does no translation; a file that cannot be opened
// gives an empty string.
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
  // The first two fields of statm are the total and the resident size, counted in pages, hence the
  // page size: 25600 pages of 4096 bytes are 100 MiB. If the file cannot be read the result is 0.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}
// Linux gives ru_maxrss in KiB. It is the highest mark since the process began and never falls, so
// it has to be read right after the step it is meant to describe.
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The time includes starting the shell and the program. A command that fails gives -1, which then
// shows up as a negative time and a negative ratio in the printed line.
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
  // The row count is part of the name, so each size keeps a workbook of its own. An existing one
  // is reused; delete it to have it generated again after changing the script.
  const std::string input = dataDir + "/mixed_" + std::to_string(rows) + "x10.xlsx";
  if (access(input.c_str(), R_OK) != 0) {
    std::printf("generating %s with openpyxl write_only ...\n", input.c_str());
    if (std::system((python + " " + script + " bench '" + input + "' " + std::to_string(rows) + " 10").c_str()) != 0)
      return 1;
  }

  std::string bytes = ReadAll(input);
  uint64_t sheetXml = 0;
  {
    // The archive lives only in this block, so that it is gone before the baseline is taken. The
    // sizes come from its entries and are those of the unpacked XML, the measure that the reader's
    // memory is compared with.
    engine::zip::ZipArchive archive(bytes);
    for (const auto& e : archive.entries())
      if (e.name.find("worksheets/") != std::string::npos) sheetXml += e.uncompressedSize;
  }
  // Taken with the file's bytes already loaded, so they belong to the baseline and not to the
  // reader's share.
  double baseline = CurrentMiB();
  auto start = Clock::now();
  auto book = engine::formats::ReadXlsx(bytes);
  double readSeconds = Seconds(start);
  // Must come before the object model opens the same workbook below, which could raise the peak
  // further.
  double peak = PeakMiB();
  std::printf("file %.1f MiB, sheet XML %.1f MiB\n", bytes.size() / 1048576.0, sheetXml / 1048576.0);
  // The last figure is the growth divided by the XML size: a peak of 300 MiB over a baseline of
  // 100 with 50 MiB of XML prints 4.00x.
  std::printf("ReadXlsx                 %7.3f s   peak RSS %.1f MiB, %.1f MiB above the %.1f MiB before (%.2fx the sheet XML)\n",
              readSeconds, peak, peak - baseline, baseline, (peak - baseline) / (sheetXml / 1048576.0));

  // Open and Range.Value of the used range through the object model.
  {
    using automation::InvokeKind;
    using automation::Variant;
    auto app = engine::CreateApplication();
    // Starts after the application is created, so this figure covers fetching the Workbooks
    // collection and Open alone.
    auto startOpen = Clock::now();
    auto books = app->Invoke(automation::dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
    std::u16string path(input.begin(), input.end());
    auto wb = books->Invoke(automation::dispid::kWorkbooksOpen, InvokeKind::Call, {Variant::Text(path)}).object();
    double openSeconds = Seconds(startOpen);
    auto sheets = wb->Invoke(automation::dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
    auto sheet = sheets->Invoke(automation::dispid::kCollectionItem, InvokeKind::Get, {Variant::I2(1)}).object();
    // A clock of its own, started once the sheet is at hand, keeps the cost of Open out of the
    // Value figure.
    auto startValue = Clock::now();
    auto used = sheet->Invoke(automation::dispid::kWorksheetUsedRange, InvokeKind::Get, {}).object();
    Variant value = used->Invoke(automation::dispid::kRangeValue, InvokeKind::Get, {});
    double valueSeconds = Seconds(startValue);
    std::printf("Workbooks.Open           %7.3f s\n", openSeconds);
    // A result of another kind than an array is only shown as MISSING; it does not stop the run or
    // change the exit status.
    std::printf("UsedRange.Value          %7.3f s   (array %s)\n", valueSeconds,
                value.type() == automation::VarType::ArrayOfVariant ? "ok" : "MISSING");
    app->Invoke(automation::dispid::kApplicationQuit, InvokeKind::Call, {});
  }

  if (external) {
    double openpyxl = TimeCommand(python + " " + script + " read-all '" + input + "' > /dev/null");
    std::printf("openpyxl read_only       %7.3f s   (ReadXlsx %.1fx faster)\n", openpyxl, openpyxl / readSeconds);
    // A profile directory of its own keeps the conversion apart from the user's LibreOffice
    // settings and from an instance that is already running.
    std::string profile = dataDir + "/lo-profile";
    double soffice = TimeCommand("soffice -env:UserInstallation=file://" + profile +
                                 " --headless --convert-to csv --outdir '" + dataDir + "/csv' '" + input +
                                 "' > /dev/null 2>&1");
    std::printf("soffice --convert-to csv %7.3f s   (ReadXlsx %.1fx faster)\n", soffice, soffice / readSeconds);
  }

  using automation::InvokeKind;
  using automation::Variant;
  namespace dispid = automation::dispid;
  // Arguments are taken by value and moved on into Invoke. Where the code below keeps the result
  // of object() in an auto variable, it copies the shared pointer, so the object survives the
  // temporary Variant.
  auto Call = [](const automation::DispatchPtr& object, automation::DispId member, InvokeKind kind,
                 std::vector<Variant> args) { return object->Invoke(member, kind, std::move(args)); };
  // The format is Excel's file format number: 51 for .xlsx and 6 for .csv. It is passed beside the
  // path and has to agree with the extension there.
  auto SaveAs = [&](const automation::DispatchPtr& workbook, const std::string& path, int format) {
    Call(workbook, dispid::kWorkbookSaveAs, InvokeKind::Call,
         {Variant::Text(std::u16string(path.begin(), path.end())), Variant::I4(format)});
  };

  // Open the large workbook, change one cell, save it under a new name, through the
  // object model as a job does.
  {
    auto app = engine::CreateApplication();
    auto startChange = Clock::now();
    auto books = Call(app, dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
    auto wb = Call(books, dispid::kWorkbooksOpen, InvokeKind::Call,
                   {Variant::Text(std::u16string(input.begin(), input.end()))}).object();
    auto sheets = Call(wb, dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
    auto sheet = Call(sheets, dispid::kCollectionItem, InvokeKind::Get, {Variant::I2(1)}).object();
    auto cell = Call(sheet, dispid::kWorksheetRange, InvokeKind::Get, {Variant::Text(u"B50")}).object();
    Call(cell, dispid::kRangeValue2, InvokeKind::Put, {Variant::Text(u"changed")});
    // Saving under another name leaves the input as it was, which matters because later runs reuse
    // it.
    SaveAs(wb, dataDir + "/changed.xlsx", 51);
    std::printf("open, change 1, save     %7.3f s\n", Seconds(startChange));
    Call(app, dispid::kApplicationQuit, InvokeKind::Call, {});
  }

  // Put 100,000 x 10 texts into a new workbook in one Value assignment, then save it as
  // .xlsx and as .csv.
  {
    auto app = engine::CreateApplication();
    // Lower bounds of 0 let the loops index from 0; with the default bounds of 1, At(0, 0) would
    // throw. The block is filled before the clock starts, so making the texts is not counted.
    auto block = std::make_shared<automation::VariantArray>(static_cast<int32_t>(rows), 10, 0, 0);
    for (long r = 0; r < rows; ++r)
      for (int c = 0; c < 10; ++c) {
        std::string t = "text " + std::to_string(r) + " " + std::to_string(c);
        block->At(static_cast<int32_t>(r), c) = Variant::Text(std::u16string(t.begin(), t.end()));
      }
    auto startPut = Clock::now();
    auto books = Call(app, dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
    auto wb = Call(books, dispid::kWorkbooksAdd, InvokeKind::Call, {}).object();
    auto sheets = Call(wb, dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
    auto sheet = Call(sheets, dispid::kCollectionItem, InvokeKind::Get, {Variant::I2(1)}).object();
    auto corner = Call(sheet, dispid::kWorksheetRange, InvokeKind::Get, {Variant::Text(u"A1")}).object();
    // Widens A1 to exactly the shape of the block, rows by 10, so that each element has its cell.
    auto target = Call(corner, dispid::kRangeResize, InvokeKind::Get,
                       {Variant::I4(static_cast<int32_t>(rows)), Variant::I4(10)}).object();
    // Value takes an optional argument before the new value, so an omitted one must fill its
    // place; the puts to Value2 above pass the value alone. The Variant shares the block instead
    // of copying its elements.
    Call(target, dispid::kRangeValue, InvokeKind::Put, {Variant::Omitted(), Variant::Array(block)});
    double putSeconds = Seconds(startPut);
    auto startXlsx = Clock::now();
    SaveAs(wb, dataDir + "/texts.xlsx", 51);
    double xlsxSeconds = Seconds(startXlsx);
    auto startCsv = Clock::now();
    // This file is also the input of the LibreOffice conversion below, so it has to be written
    // before that runs.
    SaveAs(wb, dataDir + "/texts.csv", 6);
    double csvSeconds = Seconds(startCsv);
    std::printf("Range.Value put texts    %7.3f s\n", putSeconds);
    std::printf("SaveAs .xlsx (51)        %7.3f s\n", xlsxSeconds);
    std::printf("SaveAs .csv (6)          %7.3f s\n", csvSeconds);
    Call(app, dispid::kApplicationQuit, InvokeKind::Call, {});
    if (external) {
      // The script both builds and writes its workbook, so it is set against the sum of the put
      // and the .xlsx save.
      double openpyxl = TimeCommand(python + " " + script + " bench-texts '" + dataDir + "/openpyxl_texts.xlsx' " +
                                    std::to_string(rows) + " 10");
      std::printf("openpyxl write_only      %7.3f s   (put + SaveAs .xlsx %.1fx faster)\n", openpyxl,
                  openpyxl / (putSeconds + xlsxSeconds));
      // LibreOffice turning the same texts (as the CSV we saved) into .xlsx.
      std::string profile = dataDir + "/lo-profile";
      // The output goes to a directory of its own, since the converted file would otherwise be
      // named texts.xlsx like the one saved above and replace it.
      double soffice = TimeCommand("soffice -env:UserInstallation=file://" + profile +
                                   " --headless --convert-to xlsx --outdir '" + dataDir + "/lo' '" + dataDir +
                                   "/texts.csv' > /dev/null 2>&1");
      std::printf("soffice csv -> xlsx      %7.3f s   (put + SaveAs .xlsx %.1fx faster)\n", soffice,
                  soffice / (putSeconds + xlsxSeconds));
    }
  }
  return 0;
}
