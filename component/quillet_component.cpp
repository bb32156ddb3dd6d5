#include "component/quillet_component.h"

#include "component/boundary_text.h"
#include "excel/workbook_operations.h"
#include "platform/platform.h"

namespace quillet::component {

namespace {
InstanceEndHook instanceEndHook = nullptr;
}  // namespace

void SetInstanceEndHook(InstanceEndHook hook) { instanceEndHook = hook; }

QuilletComponent::QuilletComponent()
    : componentName(u"Quillet"), componentVersion(u"3.0") {
  // Excel is not started here; the first command that opens a workbook does it.
  platform::OleInit();
  session.omittedArg.value = automation::Variant::Omitted();
}

QuilletComponent::~QuilletComponent() {
  if (instanceEndHook) instanceEndHook(this);
  // Teardown reports nothing; an Excel that refuses to quit is let go.
  excel::Quit(session);
  platform::OleUninit();
  session.omittedArg.Clear();
}

const QuilletChar* QuilletComponent::GetName() { return ToHost(componentName); }

const QuilletChar* QuilletComponent::GetVersion() { return ToHost(componentVersion); }

const QuilletChar* QuilletComponent::GetInfoText() { return ToHost(infoText); }

void* QuilletComponent::QuilletDeletingDtor(unsigned flags) {
  if (executing) {
    DeferDeletion();
    deferredDeleteFlags = flags;
    return this;
  }
  if (flags & 1u)
    delete this;
  else
    this->~QuilletComponent();
  return this;
}

bool QuilletComponent::DeferDeletion() {
  if (!executing) return false;
  deletionDeferred = true;
  deferredDeleteFlags = 1u;
  // Nothing reaches the host after it asked for the deletion.
  notifier = nullptr;
  pendingParameters.clear();
  return true;
}

void QuilletComponent::SetHostNotifier(HostNotifier* host) {
  if (!deletionDeferred) notifier = host;
}

int32_t QuilletComponent::ReservedStatus() { return 0; }

}  // namespace quillet::component
