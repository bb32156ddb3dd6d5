// The second part of the function table against Excel's results (the shared table the
// Windows build runs too), and its volatile functions.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "vectors/formula_vector_runner.h"
#include "vectors/more_function_vectors.h"

namespace {

TEST(FormulaMoreFunctions, EveryFormulaGivesExcelsValue) {
  for (const std::string& failure : quillet::vectors::RunFormulaVectors(quillet::vectors::kMoreFunctionVectors))
    ADD_FAILURE() << failure;
}

TEST(FormulaMoreFunctions, ByteFunctionsCountTheAnsiCodePage) {
  unsigned cp = quillet::platform::AnsiCodePage();
  std::vector<std::string> failures;
  if (cp == 936) failures = quillet::vectors::RunFormulaVectors(quillet::vectors::kCodePage936Vectors);
  else if (cp == 1252) failures = quillet::vectors::RunFormulaVectors(quillet::vectors::kCodePage1252Vectors);
  else GTEST_SKIP() << "no vectors for code page " << cp;
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
