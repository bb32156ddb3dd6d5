// The formula benchmark: a generated planning workbook of 100,000 formulas (ROUND, IF,
// VLOOKUP, TEXT over date arithmetic, SUMIF over 20,000 rows) opened and calculated in
// full by the engine, then recalculated after one input changes, beside LibreOffice's
// calculation of the same workbook in the same run (headless, through UNO).
//
//   bench_formulas [ROWS]     (bench/run_benchmarks.sh formulas)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "automation/dispids.h"
#include "engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system time during a run cannot distort a
// figure.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Returns what the command writes to standard output, read until it closes the pipe. If the pipe
// cannot be opened the result is empty; Figure then finds no label in it and main reports that
// there are no figures.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

// Reads the number that directly follows the label, so a label must include its trailing space: in
// "libreoffice full 12.5" the label "libreoffice full " gives 12.5. A missing label gives -1,
// which no duration can be, so callers test for a value below 0.
double Figure(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

}  // namespace

using namespace quillet;

int main(int argc, char** argv) {
  using automation::InvokeKind;
  using automation::Variant;
  namespace dispid = automation::dispid;
  std::string rows = argc > 1 ? argv[1] : "20000";
  std::string script = std::string(QUILLET_SOURCE_DIR) + "/bench/formula_planning_workbook.py";
  std::string book = std::string(QUILLET_BUILD_DIR) + "/bench_data/formula_planning_" + rows + ".xlsx";
  std::string python = "/usr/bin/python3";
  // The script is asked to make the workbook on every run, before any clock starts. The && passes
  // on a failure of either step as a nonzero status.
  if (std::system(("mkdir -p '" + std::string(QUILLET_BUILD_DIR) + "/bench_data' && " + python + " " + script +
                   " make '" + book + "' " + rows).c_str()) != 0) {
    std::fprintf(stderr, "bench_formulas: the workbook could not be generated\n");
    return 1;
  }
  // The data begins in row 2, so its last row is the row count plus one: 20000 rows end in row
  // 20001, and the plan range becomes A2:E20001.
  std::string lastRow = std::to_string(std::stoi(rows) + 1);

  auto app = engine::CreateApplication();
  // The omitted argument is the optional second corner of Range. The lambda returns the object
  // pointer by value, so the range outlives the temporary Variant it came from.
  auto range = [&](const automation::DispatchPtr& sheet, const std::u16string& ref) {
    return sheet->Invoke(dispid::kWorksheetRange, InvokeKind::Get, {Variant::Text(ref), Variant::Omitted()}).object();
  };
  std::u16string planRange = u"A2:E" + std::u16string(lastRow.begin(), lastRow.end());

  auto start = Clock::now();
  auto books = app->Invoke(dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
  auto wb = books->Invoke(dispid::kWorkbooksOpen, InvokeKind::Call,
                          {Variant::Text(std::u16string(book.begin(), book.end()))}).object();
  auto sheets = wb->Invoke(dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
  auto inputs = sheets->Invoke(dispid::kCollectionItem, InvokeKind::Get, {Variant::Text(u"Inputs")}).object();
  auto plan = sheets->Invoke(dispid::kCollectionItem, InvokeKind::Get, {Variant::Text(u"Plan")}).object();
  // Reading the whole plan range inside the timed span counts any calculation that is put off
  // until a value is asked for.
  Variant all = range(plan, planRange)->Invoke(dispid::kRangeValue2, InvokeKind::Get, {});
  double full = Seconds(start);
  double before = range(plan, u"E2")->Invoke(dispid::kRangeValue2, InvokeKind::Get, {}).realValue();

  auto input = range(inputs, u"C2");
  double quantity = input->Invoke(dispid::kRangeValue2, InvokeKind::Get, {}).realValue();
  start = Clock::now();
  // Adding 1 to the value just read guarantees that the input really changes. The figures of E2
  // from before and after are printed so that a reader can see the effect.
  input->Invoke(dispid::kRangeValue2, InvokeKind::Put, {Variant::R8(quantity + 1)});
  all = range(plan, planRange)->Invoke(dispid::kRangeValue2, InvokeKind::Get, {});
  double change = Seconds(start);
  double after = range(plan, u"E2")->Invoke(dispid::kRangeValue2, InvokeKind::Get, {}).realValue();
  app->Invoke(dispid::kApplicationQuit, InvokeKind::Call, {});

  // Each row carries five formulas, one in each of the columns A to E: 20000 rows make 100000.
  std::printf("workbook: %s rows of inputs, %d formulas\n", rows.c_str(), std::stoi(rows) * 5);
  std::printf("engine      open and full calculation %8.3f s   (Plan!E2 %.2f)\n", full, before);
  std::printf("engine      one input changed         %8.3f s   (Plan!E2 %.2f)\n", change, after);
  std::string lo = Run(python + " " + script + " libreoffice '" + book + "'");
  double loFull = Figure(lo, "libreoffice full "), loChange = Figure(lo, "libreoffice change ");
  if (loFull < 0 || loChange < 0) {
    std::printf("libreoffice gave no figures:\n%s", lo.c_str());
    return 1;
  }
  std::printf("libreoffice open and full calculation %8.3f s\n", loFull);
  std::printf("libreoffice one input changed         %8.3f s   (%s)\n", loChange,
              lo.substr(lo.find("libreoffice check")).c_str());
  std::printf("ratio (LibreOffice / engine; above 1 the engine is faster): full %.2f, change %.2f\n",
              loFull / full, loChange / change);
  return 0;
}
