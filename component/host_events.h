// The one place where the component calls the host's notifier. Every notification of
// the component, its commands and the operations below them goes through here, and
// nothing is sent when the host registered no notifier.
#pragma once

#include <vector>

#include "excel/job_events.h"
#include "excel/result.h"
#include "quillet/plugin.h"
#include "table/text_conversion.h"

namespace quillet::component {

class HostEvents final : public excel::JobEvents {
 public:
  // notifier is read at every event: the host may replace it between jobs.
  explicit HostEvents(HostNotifier* const& notifier) : notifier_(notifier) {}

  // OnMessage (level, code, text) of the notifier.
  void Message(excel::MessageLevel level, excel::ResultCode code, const table::WideText& text);

  // OnValue (1, name, value, position).
  void OnValue(const char16_t* name, const char16_t* value, excel::ValuePosition position) override;
  // OnMessage (Job, code, text).
  void OnNotice(excel::ResultCode code, const table::WideText& text) override;
  // OnMessage (Job, Progress, text).
  void OnProgress(const table::WideText& text) override;
  // OnMessage (Cause, code, text) when causes are asked for and the text is new in the job.
  void OnCause(excel::ResultCode code, const table::WideText& text) override;
  // OnMessage (Progress, Progress, text) when progress is asked for.
  void OnStepProgress(const table::WideText& text) override;

  // A job starts: whether the host asked for causes (option "diagnostics") and progress
  // (option "progress"); no cause has been sent yet.
  void BeginJob(bool causes, bool progress);

 private:
  HostNotifier* const& notifier_;  // null when the host registered none
  bool causes_ = false;
  bool progress_ = false;
  std::vector<table::WideText> sentCauses_;
};

}  // namespace quillet::component
