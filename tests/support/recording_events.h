// A record of the events that excel/ and conversion/ report, one text per event.
#pragma once

#include <string>
#include <vector>

#include "excel/job_events.h"

namespace quillet::testing {

class RecordingEvents final : public excel::JobEvents {
 public:
  void OnValue(const char16_t* name, const char16_t* value, excel::ValuePosition position) override {
    calls.push_back("value " + Narrow(name) + "=" + Narrow(value) + " " +
                    std::to_string(static_cast<int>(position)));
  }
  void OnNotice(excel::ResultCode code, const table::WideText& text) override {
    calls.push_back("notice " + std::to_string(static_cast<int>(code)) + " " + Narrow(text));
  }
  void OnProgress(const table::WideText& text) override {
    calls.push_back("progress " + Narrow(text));
  }
  // Causes and step progress are kept apart from the other events.
  void OnCause(excel::ResultCode code, const table::WideText& text) override {
    causes.push_back(std::to_string(static_cast<int>(code)) + " " + Narrow(text));
  }
  void OnStepProgress(const table::WideText& text) override { steps.push_back(Narrow(text)); }

  // ASCII texts only.
  static std::string Narrow(const table::WideText& text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
  }
  std::vector<std::string> calls;
  std::vector<std::string> causes;
  std::vector<std::string> steps;
};

}  // namespace quillet::testing
