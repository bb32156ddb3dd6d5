// A scripted stand-in for Excel's object model: objects that answer Automation calls
// from per-member handlers and record every call in one shared log, so tests can check
// exact call sequences and arguments without any spreadsheet behind them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"

namespace quillet::testing {

using automation::DispId;
using automation::InvokeKind;
using automation::Variant;

struct FakeCall {
  std::string object;
  DispId member = 0;
  InvokeKind kind = InvokeKind::Get;
  std::vector<Variant> args;
};

using FakeLog = std::vector<FakeCall>;

class FakeObject : public automation::Dispatch {
 public:
  using Handler = std::function<Variant(const std::vector<Variant>& args)>;

  FakeObject(std::string name, std::shared_ptr<FakeLog> log)
      : name_(std::move(name)), log_(std::move(log)) {}

  // Answers member/kind with handler; a later registration replaces an earlier one.
  void On(DispId member, InvokeKind kind, Handler handler);
  void Returns(DispId member, InvokeKind kind, Variant value);
  void Accepts(DispId member, InvokeKind kind) { Returns(member, kind, Variant()); }
  // Raises Excel's own failure (DISP_E_EXCEPTION, 0x800A03EC).
  void Fails(DispId member, InvokeKind kind);

  Variant Invoke(DispId member, InvokeKind kind, automation::Arguments args) override;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::shared_ptr<FakeLog> log_;
  std::map<std::pair<DispId, InvokeKind>, Handler> handlers_;
};

// Helpers for building and reading Automation values in tests.
Variant Text(const std::string& ascii);
Variant Object(const std::shared_ptr<FakeObject>& object);
std::string Ascii(const Variant& value);
// A 1-based block of values, rows of cells; "" is an empty cell, everything else text.
Variant Block(const std::vector<std::vector<std::string>>& rows);
// A range-like object whose Count (through Rows and Columns) answers rows and columns,
// beginning in row 1.
std::shared_ptr<FakeObject> SizedRange(const std::string& name, std::shared_ptr<FakeLog> log,
                                       int rows, int columns);

// Calls of one member in the log, in order.
std::vector<FakeCall> CallsOf(const FakeLog& log, const std::string& object, DispId member,
                              InvokeKind kind);
// "object.member" names of the log, in order, for sequence checks.
std::vector<std::string> Sequence(const FakeLog& log);

}  // namespace quillet::testing
