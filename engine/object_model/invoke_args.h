// Reading the arguments of an Invoke the way Excel's object model accepts them:
// omitted optional arguments (Variant::Omitted or absent at the end), integers as
// VT_I2/VT_I4/VT_INT/VT_R8, texts as VT_BSTR.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispatch.h"

namespace quillet::engine::object_model {

using automation::InvokeKind;
using automation::Variant;
using Args = automation::Arguments;

// Runs a member; failures other than AutomationError (out of memory, a library's own
// exception) become AutomationErrors, so nothing else crosses the Dispatch boundary.
template <typename F>
Variant GuardInvoke(F&& member) {
  try {
    return member();
  } catch (const automation::AutomationError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw automation::AutomationError(automation::kEOutOfMemory, "Not enough memory");
  } catch (const std::exception& e) {
    automation::ThrowExcelError(e.what());
  }
}

[[noreturn]] void ThrowMemberNotFound();
[[noreturn]] void ThrowTypeMismatch();
[[noreturn]] void ThrowBadParamCount();

// Throws DISP_E_BADPARAMCOUNT unless min <= args.size() <= max.
void CheckArgCount(const Args& args, size_t min, size_t max);
// Throws DISP_E_MEMBERNOTFOUND unless kind is the expected one.
void RequireKind(InvokeKind kind, InvokeKind expected);
// Get without arguments (a read-only property).
void RequireGetter(InvokeKind kind, const Args& args);

bool IsMissing(const Args& args, size_t index);
// An integer argument; def when missing; DISP_E_TYPEMISMATCH when not a number.
int32_t IntArg(const Args& args, size_t index, int32_t def);
bool BoolArg(const Args& args, size_t index, bool def);
// A text argument (VT_BSTR; numbers are not accepted), valid as long as the arguments.
std::u16string_view TextArg(const Args& args, size_t index);

}  // namespace quillet::engine::object_model
