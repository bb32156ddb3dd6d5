#include "host/console_notifier.h"

#include <cstdio>

#include "automation/utf8.h"
#include "host/event_output.h"

namespace quillet::host {

namespace {

// The level of the component's messages that give the cause of a failure.
constexpr int32_t kCauseLevel = 3;

std::u16string HostText(const QuilletChar* text) {
  if (!text) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

}  // namespace

ConsoleNotifier::ConsoleNotifier(bool json, bool progressOnTerminal)
    : json_(json), progressOnTerminal_(progressOnTerminal && !json) {}

ConsoleNotifier::~ConsoleNotifier() { EndProgress(); }

void ConsoleNotifier::EndProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

void ConsoleNotifier::PrintLine(const std::string& line, bool flush) {
  EndProgress();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (flush) std::fflush(stdout);
}

// Values stay in the output buffer (a flush per value costs more than the read that
// sends them); messages, progress and the end of the program flush it.
void ConsoleNotifier::OnValue(int32_t channel, const QuilletChar* name,
                              const QuilletChar* value, int32_t position) {
  PrintLine(ValueLine(HostText(name), HostText(value), channel, position, json_), false);
}

void ConsoleNotifier::OnMessage(int32_t level, int32_t code, const QuilletChar* text) {
  const std::string line = MessageLine(level, code, HostText(text), json_);
  if (level != kProgressLevel) {
    if (level != kCauseLevel) closingCode_ = code;
    PrintLine(line, true);
    return;
  }
  std::fflush(stdout);  // the values before this progress text come first
  if (progressOnTerminal_) {
    // The text alone, over the previous progress line.
    std::fputs(("\r\033[K" + OneLine(automation::ToUtf8(HostText(text)))).c_str(), stderr);
    progressShown_ = true;
  } else {
    std::fputs((line + "\n").c_str(), stderr);
  }
  std::fflush(stderr);
}

}  // namespace quillet::host
