// A parsed formula: a tree of nodes. References keep their relative parts as offsets
// from the cell that holds the formula, so the cells of a shared formula share one tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formula/formula_value.h"

namespace quillet::engine::formula {

enum class NodeKind : uint8_t {
  Number, Text, Bool, Error, Missing,  // literals; Missing is an omitted argument
  Ref,                                 // a cell, area, whole rows or columns
  Name,                                // a defined name
  Call,                                // a function call
  Unary, Binary, Percent,
  Paren,                               // parentheses as written (kept for the text)
  ArrayConst,                          // {1,2;3,4}
};

enum class Op : uint8_t {
  None, Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge,
  Range, Intersect, Union, Neg, Plus,
};

// One end of a reference. A relative row or column is an offset from the formula's cell.
struct RefEnd {
  int32_t row = 0;
  int32_t column = 0;
  bool rowAbsolute = false;
  bool columnAbsolute = false;
};

enum class RefShape : uint8_t { Cell, Area, Columns, Rows, Invalid };

struct RefSpec {
  int32_t sheet = -1;      // calculator sheet id; -1: the formula's own sheet
  int32_t lastSheet = -1;  // the other end of a 3-D reference (else equal to sheet)
  RefShape shape = RefShape::Cell;
  RefEnd first, last;      // last only for Area, Columns and Rows
};

struct Node {
  NodeKind kind = NodeKind::Number;
  Op op = Op::None;
  double number = 0;       // Number, Bool (1/0), Error (the ErrorCode)
  std::u16string text;     // Text: the text; Number: as written; Name and Call: the name as written
  RefSpec ref;             // Ref, and Name with a sheet (ref.sheet)
  int32_t function = -1;   // Call: index into the function table, -1 when unknown
  int32_t rows = 0, columns = 0;  // ArrayConst
  std::vector<Node> children;
};

struct Formula {
  Node root;
  bool isVolatile = false;     // uses TODAY, NOW, RAND, OFFSET, INDIRECT...
  bool unknownFunction = false;  // calls a function the engine does not have
};
using FormulaPtr = std::shared_ptr<const Formula>;

}  // namespace quillet::engine::formula
