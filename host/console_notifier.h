// The host's notifier: values and messages go to standard output as they arrive;
// progress messages (level 4) go to standard error, as one line updated in place on a
// terminal, as plain lines otherwise, as JSON objects with --json.
#pragma once

#include <cstdint>
#include <string>

#include "quillet/plugin.h"

namespace quillet::host {

// The level of the component's progress messages.
constexpr int32_t kProgressLevel = 4;

class ConsoleNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(ConsoleNotifier)

 public:
  ConsoleNotifier(bool json, bool progressOnTerminal);
  ~ConsoleNotifier();

  void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
               int32_t position) override;
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override;

  // The code of the last message that was not a progress or cause message: the job's
  // closing code.
  int32_t closingCode() const { return closingCode_; }

  // Clears a progress line still shown on the terminal.
  void EndProgress();

 private:
  void PrintLine(const std::string& line, bool flush);

  bool json_;
  bool progressOnTerminal_;
  bool progressShown_ = false;
  int32_t closingCode_ = 0;
};

}  // namespace quillet::host
