// The embedded engine's formulas on the Windows build: the shared table of formulas and
// Excel's results (the Linux build runs the same table).
#include "platform_check.h"
#include "platform/platform.h"
#include "vectors/formula_vector_runner.h"
#include "vectors/more_function_vectors.h"

WTEST(FormulaVectorsGiveExcelsValues) {
  auto failures = quillet::vectors::RunFormulaVectors();
  for (const std::string& failure : failures) WCHECK_MSG(false, failure);
  WCHECK(failures.empty());
}

WTEST(MoreFunctionVectorsGiveExcelsValues) {
  auto failures = quillet::vectors::RunFormulaVectors(quillet::vectors::kMoreFunctionVectors);
  unsigned cp = quillet::platform::AnsiCodePage();
  if (cp == 936) {
    auto more = quillet::vectors::RunFormulaVectors(quillet::vectors::kCodePage936Vectors);
    failures.insert(failures.end(), more.begin(), more.end());
  } else if (cp == 1252) {
    auto more = quillet::vectors::RunFormulaVectors(quillet::vectors::kCodePage1252Vectors);
    failures.insert(failures.end(), more.begin(), more.end());
  }
  for (const std::string& failure : failures) WCHECK_MSG(false, failure);
  WCHECK(failures.empty());
}
