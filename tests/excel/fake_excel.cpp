/*
 * Keeps a table of handlers keyed by member and call kind, and answers Invoke from it. Invoke
 * writes to the shared log first and looks up the handler second, so a test registers answers,
 * runs the code under test, then reads the log through CallsOf or Sequence. The free functions
 * build the values that handlers return and turn logged ones back into plain strings.
 */
#include "fake_excel.h"

#include "automation/dispids.h"

namespace quillet::testing {

namespace dispid = automation::dispid;

void FakeObject::On(DispId member, InvokeKind kind, Handler handler) {
  handlers_[{member, kind}] = std::move(handler);
}

void FakeObject::Returns(DispId member, InvokeKind kind, Variant value) {
  // The lambda keeps its own copy of value, so the same answer serves any number of calls,
  // whatever their arguments.
  On(member, kind, [value](const std::vector<Variant>&) { return value; });
}

void FakeObject::Fails(DispId member, InvokeKind kind) {
  On(member, kind, [](const std::vector<Variant>&) -> Variant {
    automation::ThrowExcelError("refused by the fake");
  });
}

Variant FakeObject::Invoke(DispId member, InvokeKind kind, automation::Arguments arguments) {
  const std::vector<Variant> args(arguments.begin(), arguments.end());
  // Logged before the lookup, so calls that fail or have no handler still show up in a sequence
  // check.
  log_->push_back(FakeCall{name_, member, kind, args});
  auto it = handlers_.find({member, kind});
  if (it == handlers_.end()) {
    throw automation::AutomationError(automation::kDispEMemberNotFound, name_);
  }
  return it->second(args);
}

Variant Text(const std::string& ascii) {
  // Each char becomes one UTF-16 unit with no decoding, so only ASCII input comes out right.
  return Variant::Text(std::u16string(ascii.begin(), ascii.end()));
}

Variant Object(const std::shared_ptr<FakeObject>& object) { return Variant::Object(object); }

std::string Ascii(const Variant& value) {
  const std::u16string_view text = value.text();
  return std::string(text.begin(), text.end());
}

Variant Block(const std::vector<std::vector<std::string>>& rows) {
  // The first row sets the width, so no later row may be longer; a shorter one leaves its
  // remaining cells unset.
  const int columns = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  auto array = std::make_shared<automation::VariantArray>(static_cast<int>(rows.size()),
                                                          columns, 1, 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].empty()) {
        // Indexes shift by one: rows[0][0] lands at At(1, 1).
        array->At(static_cast<int>(r) + 1, static_cast<int>(c) + 1) = Text(rows[r][c]);
      }
    }
  }
  return Variant::Array(array);
}

std::shared_ptr<FakeObject> SizedRange(const std::string& name, std::shared_ptr<FakeLog> log,
                                       int rows, int columns) {
  auto range = std::make_shared<FakeObject>(name, log);
  auto rowsPart = std::make_shared<FakeObject>(name + ".Rows", log);
  auto columnsPart = std::make_shared<FakeObject>(name + ".Columns", log);
  // Rows and Columns answer the same Count member, so each needs its own object to give a
  // different number.
  rowsPart->Returns(dispid::kRangeCount, InvokeKind::Get, Variant::I4(rows));
  columnsPart->Returns(dispid::kRangeCount, InvokeKind::Get, Variant::I4(columns));
  range->Returns(dispid::kRangeRows, InvokeKind::Get, Object(rowsPart));
  range->Returns(dispid::kRangeColumns, InvokeKind::Get, Object(columnsPart));
  range->Returns(dispid::kRangeRow, InvokeKind::Get, Variant::I4(1));  // begins in row 1
  return range;
}

std::vector<FakeCall> CallsOf(const FakeLog& log, const std::string& object, DispId member,
                              InvokeKind kind) {
  std::vector<FakeCall> calls;
  for (const FakeCall& call : log) {
    if (call.object == object && call.member == member && call.kind == kind) {
      calls.push_back(call);
    }
  }
  return calls;
}

std::vector<std::string> Sequence(const FakeLog& log) {
  std::vector<std::string> names;
  for (const FakeCall& call : log) {
    const char* kind = call.kind == InvokeKind::Get ? "get" : call.kind == InvokeKind::Put ? "put" : "call";
    // A Get of member 5 on "app" reads "app.get5".
    names.push_back(call.object + "." + kind + std::to_string(call.member));
  }
  return names;
}

}  // namespace quillet::testing
