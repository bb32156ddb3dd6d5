// automation::Dispatch over a real IDispatch*: the system's calls become
// IDispatch::Invoke by DISPID with VARIANT arguments.
#pragma once

#include "automation/dispatch.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform::win32 {

class DispatchAdapter final : public automation::Dispatch {
 public:
  // Takes over one reference to object (not null).
  explicit DispatchAdapter(IDispatch* object) : object_(object) {}
  ~DispatchAdapter() override;
  DispatchAdapter(const DispatchAdapter&) = delete;
  DispatchAdapter& operator=(const DispatchAdapter&) = delete;

  automation::Variant Invoke(automation::DispId member, automation::InvokeKind kind,
                             automation::Arguments args) override;

  IDispatch* object() const { return object_; }

 private:
  IDispatch* object_;
};

}  // namespace quillet::platform::win32
