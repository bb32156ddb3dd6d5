// Runs the formula vectors through the engine's object model: the grid is typed in,
// each formula put into H10 with Range.Formula, and its Value2 compared with the table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispatch.h"
#include "automation/dispids.h"
#include "engine/engine.h"
#include "vectors/formula_vectors.h"

namespace quillet::vectors {

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// "n:42", "s:abc", "b:TRUE", "e:#N/A" for a Value2 result.
inline std::string Describe(const automation::Variant& v) {
  using automation::VarType;
  switch (v.type()) {
    case VarType::R8: {
      double d = v.realValue();
      char buf[40];
      // Comparison is at 15 significant digits, so the double 0.1 + 0.2 matches an expected
      // "n:0.3".
      std::snprintf(buf, sizeof buf, "%.15g", d);
      return std::string("n:") + buf;
    }
    // The prefix keeps the text "42" ("s:42") apart from the number 42 ("n:42").
    case VarType::BStr: return "s:" + Narrow(std::u16string(v.text()));
    case VarType::Bool: return v.boolValue() ? "b:TRUE" : "b:FALSE";
    case VarType::Error: {
      // Unsigned arithmetic: 0x800A07FA leaves 0x7FA = 2042, "#N/A", while a code below the base
      // wraps to a huge value and falls to the default.
      switch (static_cast<uint32_t>(v.errorValue()) - 0x800A0000u) {
        case 2000: return "e:#NULL!";
        case 2007: return "e:#DIV/0!";
        case 2015: return "e:#VALUE!";
        case 2023: return "e:#REF!";
        case 2029: return "e:#NAME?";
        case 2036: return "e:#NUM!";
        case 2042: return "e:#N/A";
        default: return "e:?";
      }
    }
    case VarType::Empty: return "empty";
    default: return "other";
  }
}

// One line per vector of the table whose result differs: "formula: got X, want Y".
template <size_t N>
std::vector<std::string> RunFormulaVectors(const FormulaVector (&table)[N]) {
  using automation::InvokeKind;
  using automation::Variant;
  namespace dispid = automation::dispid;
  // Stays empty when every vector matches; otherwise holds the mismatches in table order.
  std::vector<std::string> failures;
  auto app = engine::CreateApplication();
  auto books = app->Invoke(dispid::kApplicationWorkbooks, InvokeKind::Get, {}).object();
  auto book = books->Invoke(dispid::kWorkbooksAdd, InvokeKind::Call, {Variant::Omitted()}).object();
  auto sheets = book->Invoke(dispid::kWorkbookWorksheets, InvokeKind::Get, {}).object();
  auto sheet = sheets->Invoke(dispid::kCollectionItem, InvokeKind::Get, {Variant::I4(1)}).object();
  auto range = [&](const char16_t* ref) {
    return sheet->Invoke(dispid::kWorksheetRange, InvokeKind::Get, {Variant::Text(ref), Variant::Omitted()}).object();
  };
  // The grid is filled before the first vector runs and outside the try below, so an error here
  // ends the whole run instead of becoming a failure line.
  for (const GridCell& g : kFormulaGrid) {
    std::u16string input(g.input);
    // A leading '|' is dropped and the rest put through Value2 rather than Formula: "|007" is put
    // as "007".
    if (!input.empty() && input[0] == u'|')
      range(g.cell)->Invoke(dispid::kRangeValue2, InvokeKind::Put, {Variant::Text(input.substr(1))});
    else
      range(g.cell)->Invoke(dispid::kRangeFormula, InvokeKind::Put, {Variant::Text(input)});
  }
  // One cell serves all vectors, each formula replacing the one before.
  auto target = range(u"H10");
  for (const FormulaVector& v : table) {
    std::string got;
    // Put and Get share the try: when Put throws, Value2 is not read, so the previous vector's
    // result can't pass for this one's.
    try {
      target->Invoke(dispid::kRangeFormula, InvokeKind::Put, {Variant::Text(v.formula)});
      got = Describe(target->Invoke(dispid::kRangeValue2, InvokeKind::Get, {}));
    } catch (const automation::AutomationError& e) {
      // The error text is compared like any other result, so a vector can expect a failure by its
      // exact wording.
      got = std::string("failure: ") + e.what();
    }
    if (got != v.expected) failures.push_back(Narrow(v.formula) + ": got " + got + ", want " + v.expected);
  }
  return failures;
}

// The array argument selects the template above, which deduces N from it; this is not recursion.
inline std::vector<std::string> RunFormulaVectors() { return RunFormulaVectors(kFormulaVectors); }

}  // namespace quillet::vectors
