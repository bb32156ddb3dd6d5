// The shared table of formulas and Excel's results (the Windows build runs it too).
#include <gtest/gtest.h>

#include "vectors/formula_vector_runner.h"

TEST(FormulaVectors, EveryFormulaGivesExcelsValue) {
  for (const std::string& failure : quillet::vectors::RunFormulaVectors()) ADD_FAILURE() << failure;
}
