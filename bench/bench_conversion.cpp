// "promotion2csv" over 20 workbooks of 2,000 rows against a product reference of 5,000
// rows and a customer reference of 20,000 rows, through the module's exports. Every row
// looks up its project, customer and product. The run must take seconds, not minutes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "endtoend/host_driver.h"
#include "support/test_support.h"

namespace {

using quillet::testing::HostEvent;
using quillet::testing::RunCommand;
using quillet::testing::TestHost;

constexpr int kWorkbooks = 20;
constexpr double kLimitSeconds = 60.0;

// Generates the workbooks with openpyxl the first time; later runs reuse them.
bool EnsureData(const std::string& data) {
  if (RunCommand("test -e '" + data + "/complete'") == 0) return true;
  return RunCommand("rm -rf '" + data + "' && mkdir -p '" + data + "' && " +
                    quillet::testing::Python() + " '" QUILLET_BENCH_GENERATOR "' '" + data +
                    "'") == 0;
}

void BM_PromotionConversion(benchmark::State& state) {
  const std::string data = QUILLET_BENCH_DATA;
  if (!EnsureData(data)) {
    state.SkipWithError("the benchmark data could not be generated");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TestHost host(true, QUILLET_BENCH_MODULE);
    host.Option("function", "promotion2csv");
    host.Option("filedir", data + "/in/");
    host.Option("file2match", "*.xlsx");
    host.Option("dbmapsheet", data + "/mapping.xlsx");
    host.Option("dbproduct", data + "/products.xlsx");
    host.Option("dbcustomer", data + "/customers.xlsx");
    host.Option("dbproject", data + "/projects.xlsx");
    host.Option("destDir", data + "/out/");
    const std::vector<HostEvent> events = host.Execute();
    host.Destroy();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int saved = 0;
    for (const HostEvent& e : events)
      if (e.kind == HostEvent::Kind::Value && e.name == "filepath") ++saved;
    if (events.empty() || events.back().positionOrCode != 0 || saved != kWorkbooks) {
      state.SkipWithError("the conversion did not save every CSV file");
      return;
    }
    if (seconds > kLimitSeconds) {
      state.SkipWithError("the conversion took more than a minute");
      return;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(kWorkbooks * 2000.0 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PromotionConversion)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
