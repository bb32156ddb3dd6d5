#include "automation/dispids.h"
#include "automation/utf8.h"
#include "engine/object_model/objects.h"
#include "platform/parallel.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;

namespace {
// A flag property: get answers the value, put stores it.
Variant FlagProperty(bool& flag, InvokeKind kind, const Args& args) {
  if (kind == InvokeKind::Get) {
    CheckArgCount(args, 0, 0);
    return Variant::Bool(flag);
  }
  RequireKind(kind, InvokeKind::Put);
  CheckArgCount(args, 1, 1);
  flag = BoolArg(args, 0, flag);
  return Variant();
}
}  // namespace

ApplicationObject::ApplicationObject() : state_(std::make_shared<ApplicationState>()) {}

Variant ApplicationObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant ApplicationObject::Answer(DispId member, InvokeKind kind, Args args) {
  switch (member) {
    case dispid::kApplicationWorkbooks:
      RequireGetter(kind, args);
      return Variant::Object(std::make_shared<WorkbooksObject>(state_));
    case dispid::kApplicationVisible:
      return FlagProperty(state_->visible, kind, args);
    case dispid::kApplicationUserControl:
      return FlagProperty(state_->userControl, kind, args);
    case dispid::kApplicationDisplayAlerts:
      return FlagProperty(state_->displayAlerts, kind, args);
    case dispid::kApplicationRun: {
      RequireKind(kind, InvokeKind::Call);
      CheckArgCount(args, 1, 31);
      // The engine has no macro language, so every macro is one that cannot be run.
      std::u16string name;
      if (!IsMissing(args, 0)) name = TextArg(args, 0);
      automation::ThrowExcelError("Cannot run the macro '" + automation::ToUtf8(name) +
                                  "'. The macro may not be available in this workbook or "
                                  "all macros may be disabled.");
    }
    case dispid::kApplicationCalculate:
      RequireKind(kind, InvokeKind::Call);
      CheckArgCount(args, 0, 0);
      // Every open workbook, as Excel calculates them all.
      for (const auto& book : state_->workbooks) Calculator(*book).Calculate();
      return Variant();
    case dispid::kApplicationQuit:
      RequireKind(kind, InvokeKind::Call);
      CheckArgCount(args, 0, 0);
      // Objects the client still holds keep their own workbook alive; the application
      // forgets every workbook, and the others are freed while the caller goes on.
      try {
        platform::ReleaseLater([books = std::move(state_->workbooks)]() mutable { books.clear(); });
      } catch (...) {
        // Out of memory: freed here.
      }
      state_->workbooks.clear();
      return Variant();
    default:
      ThrowMemberNotFound();
  }
}

}  // namespace quillet::engine::object_model
