#include "excel/host_notification.h"

namespace quillet::excel {

namespace {

// The host's notifier is the host's own object: its table of operations need not carry
// the type information that the undefined-behaviour sanitizer's vptr check reads (a host
// written in C or built by MSVC has none of ours), so that check is off for these calls.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLET_CALLS_HOST_OBJECT __attribute__((no_sanitize("vptr")))
#else
#define QUILLET_CALLS_HOST_OBJECT
#endif

static_assert(sizeof(QuilletChar) == sizeof(char16_t), "UTF-16 code units");

const QuilletChar* ToHost(const table::WideText& text) {
  return reinterpret_cast<const QuilletChar*>(text.c_str());
}

}  // namespace

QUILLET_CALLS_HOST_OBJECT
void NotifyMessage(HostNotifier* notifier, int level, int code, const table::WideText& text) {
  if (notifier) notifier->OnMessage(level, code, ToHost(text));
}

QUILLET_CALLS_HOST_OBJECT
void NotifyValue(HostNotifier* notifier, const table::WideText& name,
                 const table::WideText& value, int position) {
  if (notifier) notifier->OnValue(1, ToHost(name), ToHost(value), position);
}

}  // namespace quillet::excel
