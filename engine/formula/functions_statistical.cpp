// AVERAGEIF, AVERAGEIFS, MINIFS, MAXIFS: aggregates over the cells where every criterion
// holds.
#include <algorithm>

#include "engine/formula/criteria.h"
#include "engine/formula/function_support.h"
#include "engine/model/workbook_model.h"

namespace quillet::engine::formula {

namespace {

// The numbers of target at the positions where every (range, criterion) pair holds;
// pairs start at argument first. Errors of the target at matching positions end it.
Value Matching(FunctionCall& call, const Value& target, size_t first, const std::function<void(double)>& add) {
  Evaluator& ev = call.evaluator();
  if ((call.count() - first) % 2 != 0) return Err(ErrorCode::Value);
  std::vector<Value> ranges;
  std::vector<Criterion> criteria;
  int64_t rows = 0, columns = 0;
  if (!target.IsRef() && !target.IsArray()) return Err(ErrorCode::Value);
  if (!ev.Dimensions(target, rows, columns)) return Err(ErrorCode::Value);
  for (size_t k = first; k + 1 < call.count(); k += 2) {
    const Value& range = call.arg(k);
    int64_t r, c;
    if ((!range.IsRef() && !range.IsArray()) || !ev.Dimensions(range, r, c) || r != rows || c != columns)
      return Err(ErrorCode::Value);
    ranges.push_back(range);
    Value criterion = call.arg(k + 1);
    if (criterion.IsRef() || criterion.IsArray()) criterion = ev.Narrow(criterion, call.frame());
    criteria.emplace_back(criterion);
  }
  Value error;
  auto at = [&](int64_t r, int64_t c) {
    for (size_t k = 0; k < ranges.size(); ++k)
      if (!criteria[k].Matches(ev.ElementAt(ranges[k], r, c))) return true;
    Value v = ev.ElementAt(target, r, c);
    if (v.IsError()) {
      error = v;
      return false;
    }
    if (v.IsNumber()) add(v.number());
    return true;
  };
  const Value& driver = ranges.empty() ? target : ranges[0];
  if (!ranges.empty() && driver.IsRef() && !criteria[0].Matches(Value())) {
    // Only the filled cells of the first range can match.
    const Area& a = driver.areas()[0];
    bool stop = false;
    ev.host().VisitCells(a, [&](int32_t row, int32_t column, const Value&) {
      if (!stop && !at(row - a.firstRow, column - a.firstColumn)) stop = true;
    });
  } else {
    if (driver.IsRef()) {
      // Beyond the used rows every cell is empty: whole columns stop there.
      int32_t usedRow = 0, usedColumn = 0;
      ev.host().UsedExtent(driver.areas()[0].sheet, usedRow, usedColumn);
      rows = std::min<int64_t>(rows, std::max<int64_t>(0, usedRow - driver.areas()[0].firstRow + 1));
    }
    if (rows * columns > (int64_t{1} << 26)) return Err(ErrorCode::Num);
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < columns; ++c)
        if (!at(r, c)) return error;
  }
  return error;
}

// The average range of AVERAGEIF takes the criteria range's shape from its top-left cell.
Value ShapedLike(const Value& range, const Value& like) {
  if (!range.IsRef() || !like.IsRef()) return range;
  Area a = range.areas()[0];
  const Area& c = like.areas()[0];
  a.lastRow = static_cast<int32_t>(std::min<int64_t>(kMaxRows, a.firstRow + c.rows() - 1));
  a.lastColumn = static_cast<int32_t>(std::min<int64_t>(kMaxColumns, a.firstColumn + c.columns() - 1));
  return Value::Ref(a);
}

Value AverageOf(FunctionCall& call, const Value& target, size_t first) {
  double total = 0;
  int64_t n = 0;
  Value r = Matching(call, target, first, [&](double d) { total += d; ++n; });
  if (r.IsError()) return r;
  if (n == 0) return Err(ErrorCode::Div0);
  return NumberResult(total / static_cast<double>(n));
}

Value AverageIf(FunctionCall& call) {
  // Criteria first, then the range averaged: walk with the criteria range as target
  // shape, reading the average range at the same positions.
  const Value& criteriaRange = call.arg(0);
  Value averaged = call.missing(2) ? criteriaRange : ShapedLike(call.arg(2), criteriaRange);
  Evaluator& ev = call.evaluator();
  int64_t rows, columns;
  if ((!criteriaRange.IsRef() && !criteriaRange.IsArray()) || !ev.Dimensions(criteriaRange, rows, columns))
    return Err(ErrorCode::Value);
  Value criterion = call.arg(1);
  if (criterion.IsRef() || criterion.IsArray()) criterion = ev.Narrow(criterion, call.frame());
  Criterion test(criterion);
  double total = 0;
  int64_t n = 0;
  Value error;
  auto at = [&](int64_t r, int64_t c, const Value& v) {
    if (!test.Matches(v)) return true;
    Value x = ev.ElementAt(averaged, r, c);
    if (x.IsError()) {
      error = x;
      return false;
    }
    if (x.IsNumber()) { total += x.number(); ++n; }
    return true;
  };
  if (criteriaRange.IsRef() && !test.Matches(Value())) {
    const Area& a = criteriaRange.areas()[0];
    bool stop = false;
    ev.host().VisitCells(a, [&](int32_t row, int32_t column, const Value& v) {
      if (!stop && !at(row - a.firstRow, column - a.firstColumn, v)) stop = true;
    });
  } else {
    if (criteriaRange.IsRef()) {
      int32_t usedRow = 0, usedColumn = 0;
      ev.host().UsedExtent(criteriaRange.areas()[0].sheet, usedRow, usedColumn);
      rows = std::min<int64_t>(rows, std::max<int64_t>(0, usedRow - criteriaRange.areas()[0].firstRow + 1));
    }
    if (rows * columns > (int64_t{1} << 26)) return Err(ErrorCode::Num);
    for (int64_t r = 0; r < rows && !error.IsError(); ++r)
      for (int64_t c = 0; c < columns; ++c)
        if (!at(r, c, ev.ElementAt(criteriaRange, r, c))) break;
  }
  if (error.IsError()) return error;
  if (n == 0) return Err(ErrorCode::Div0);
  return NumberResult(total / static_cast<double>(n));
}

Value AverageIfs(FunctionCall& call) { return AverageOf(call, call.arg(0), 1); }

Value MinMaxIfs(FunctionCall& call, bool max) {
  double best = 0;
  bool any = false;
  Value r = Matching(call, call.arg(0), 1, [&](double d) {
    if (!any || (max ? d > best : d < best)) best = d;
    any = true;
  });
  if (r.IsError()) return r;
  return NumberResult(any ? best : 0);
}
Value MinIfs(FunctionCall& call) { return MinMaxIfs(call, false); }
Value MaxIfs(FunctionCall& call) { return MinMaxIfs(call, true); }

}  // namespace

const std::vector<FunctionSpec>& StatisticalFunctions() {
  static const std::vector<FunctionSpec> list = {
      {u"AVERAGEIF", 2, 3, "RVR", AverageIf},
      {u"AVERAGEIFS", 3, 255, "R|RV", AverageIfs},
      {u"MINIFS", 3, 255, "R|RV", MinIfs, kFuture},
      {u"MAXIFS", 3, 255, "R|RV", MaxIfs, kFuture},
  };
  return list;
}

}  // namespace quillet::engine::formula
