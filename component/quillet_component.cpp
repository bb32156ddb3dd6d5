#include "component/quillet_component.h"

#include "component/boundary_text.h"
#include "excel/workbook_operations.h"
#include "platform/parallel.h"
#include "platform/platform.h"

namespace quillet::component {

namespace {
InstanceEndHook instanceEndHook = nullptr;
}  // namespace

void SetInstanceEndHook(InstanceEndHook hook) { instanceEndHook = hook; }

QuilletComponent::QuilletComponent()
    : componentName_(u"Quillet"), componentVersion_(u"3.0") {
  // Excel is not started here; the first command that opens a workbook does it.
  platform::OleInit();
  session_.omittedArg.value = automation::Variant::Omitted();
}

QuilletComponent::~QuilletComponent() {
  if (instanceEndHook) instanceEndHook(this);
  // Teardown reports nothing; an Excel that refuses to quit is let go.
  excel::Quit(session_);
  // What the jobs and the quit handed to be freed apart is freed before the component
  // is gone: the host may unload the module or end the process right after.
  platform::WaitForReleases();
  platform::OleUninit();
  session_.omittedArg.Clear();
}

const QuilletChar* QuilletComponent::GetName() { return ToHost(componentName_); }

const QuilletChar* QuilletComponent::GetVersion() { return ToHost(componentVersion_); }

const QuilletChar* QuilletComponent::GetInfoText() { return ToHost(infoText_); }

void* QuilletComponent::QuilletDeletingDtor(unsigned flags) {
  if (executing_) {
    DeferDeletion();
    deferredDeleteFlags_ = flags;
    return this;
  }
  if (flags & 1u)
    delete this;
  else
    this->~QuilletComponent();
  return this;
}

bool QuilletComponent::DeferDeletion() {
  if (!executing_) return false;
  deletionDeferred_ = true;
  deferredDeleteFlags_ = 1u;
  // Nothing reaches the host after it asked for the deletion.
  notifier_ = nullptr;
  pendingParameters_.clear();
  return true;
}

void QuilletComponent::SetHostNotifier(HostNotifier* host) {
  if (!deletionDeferred_) notifier_ = host;
}

int32_t QuilletComponent::ReservedStatus() { return 0; }

}  // namespace quillet::component
