#include "component/host_events.h"

#include "component/boundary_text.h"

namespace quillet::component {

namespace {

// The host's notifier is the host's own object: its table of operations need not carry
// the type information that the undefined-behaviour sanitizer's vptr check reads (a host
// written in C or built by MSVC has none of ours), so that check is off for these calls.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLET_CALLS_HOST_OBJECT __attribute__((no_sanitize("vptr")))
#else
#define QUILLET_CALLS_HOST_OBJECT
#endif

// The channel of every value.
constexpr int32_t kValueChannel = 1;

}  // namespace

QUILLET_CALLS_HOST_OBJECT
void HostEvents::Message(excel::MessageLevel level, excel::ResultCode code,
                         const table::WideText& text) {
  if (notifier_) {
    notifier_->OnMessage(static_cast<int32_t>(level), static_cast<int32_t>(code), ToHost(text));
  }
}

QUILLET_CALLS_HOST_OBJECT
void HostEvents::OnValue(const char16_t* name, const char16_t* value, excel::ValuePosition position) {
  if (notifier_) {
    notifier_->OnValue(kValueChannel, reinterpret_cast<const QuilletChar*>(name),
                       reinterpret_cast<const QuilletChar*>(value),
                       static_cast<int32_t>(position));
  }
}

void HostEvents::OnNotice(excel::ResultCode code, const table::WideText& text) {
  Message(excel::MessageLevel::Job, code, text);
}

void HostEvents::OnProgress(const table::WideText& text) {
  Message(excel::MessageLevel::Job, excel::ResultCode::Progress, text);
}

void HostEvents::BeginJob(bool causes, bool progress) {
  causes_ = causes;
  progress_ = progress;
  sentCauses_.clear();
}

void HostEvents::OnCause(excel::ResultCode code, const table::WideText& text) {
  if (!causes_ || text.empty()) return;
  for (const table::WideText& sent : sentCauses_) {
    if (sent == text) return;
  }
  sentCauses_.push_back(text);
  Message(excel::MessageLevel::Cause, code, text);
}

void HostEvents::OnStepProgress(const table::WideText& text) {
  if (progress_) Message(excel::MessageLevel::Progress, excel::ResultCode::Progress, text);
}

}  // namespace quillet::component
