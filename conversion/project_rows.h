// Project mode: one input row expands into one output row per product, customer and role.
#pragma once

#include <string>

#include "conversion/conversion_run.h"

namespace quillet::conversion {

// Writes the output rows of input row r into run.csvTable and run.checkTable at
// run.outputRow, which grows by one per row written.
void AddProjectRows(ConversionRun& run, int r);

// "Gold" for 24K, "Big Silver" for 18K (either letter case), else "".
std::string ProjectQualification(const std::string& mechanism);

// The amount's leading decimal number times 0.01, always with two decimals.
std::string PlanningVolume(const std::string& amount);

// The leading decimal number of text (blanks skipped; sign, digits, fraction, exponent),
// 0 when the text does not start with one.
double LeadingNumber(const std::string& text);

}  // namespace quillet::conversion
