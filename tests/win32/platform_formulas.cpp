// The embedded engine's formulas on the Windows build: the shared table of formulas and
// Excel's results (the Linux build runs the same table).
#include "platform_check.h"
#include "vectors/formula_vector_runner.h"

WTEST(FormulaVectorsGiveExcelsValues) {
  auto failures = quillet::vectors::RunFormulaVectors();
  for (const std::string& failure : failures) WCHECK_MSG(false, failure);
  WCHECK(failures.empty());
}
