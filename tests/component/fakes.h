// Test doubles for the component tests: a notifier that records every call, and an
// Automation object that records every invocation and then fails as told.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "quillet/plugin.h"

namespace quillet::component::testing {

struct Event {
  bool isMessage;
  int32_t levelOrChannel;
  int32_t codeOrPosition;
  std::u16string name;  // empty for messages
  std::u16string text;
  bool operator==(const Event& o) const {
    return isMessage == o.isMessage && levelOrChannel == o.levelOrChannel &&
           codeOrPosition == o.codeOrPosition && name == o.name && text == o.text;
  }
};

inline Event MessageEvent(int32_t level, int32_t code, std::u16string text) {
  return {true, level, code, u"", std::move(text)};
}

class RecordingNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(RecordingNotifier)

 public:
  void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
               int32_t position) override {
    events.push_back({false, channel, position, name, value});
  }
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override {
    events.push_back({true, level, code, u"", text});
  }
  std::vector<Event> events;
};

struct Invocation {
  automation::DispId member;
  automation::InvokeKind kind;
};

// Records each call, then runs fail() (which throws) or answers with an empty value.
class FailingObject : public automation::Dispatch {
 public:
  explicit FailingObject(std::function<void()> fail) : fail_(std::move(fail)) {}
  automation::Variant Invoke(automation::DispId member, automation::InvokeKind kind,
                             automation::Arguments) override {
    calls.push_back({member, kind});
    if (fail_) fail_();
    return automation::Variant();
  }
  std::vector<Invocation> calls;

 private:
  std::function<void()> fail_;
};

// One recorded call of a ScriptedObject.
struct ScriptedCall {
  std::string object;
  automation::DispId member;
  automation::InvokeKind kind;
  std::vector<automation::Variant> args;
};

// An Automation object that records each call in a shared log and answers it from
// answer (which may throw); members without an answer give an empty value.
class ScriptedObject : public automation::Dispatch {
 public:
  using Answer = std::function<automation::Variant(
      automation::DispId, automation::InvokeKind, const std::vector<automation::Variant>&)>;
  ScriptedObject(std::string name, std::vector<ScriptedCall>& log, Answer answer = nullptr)
      : name_(std::move(name)), log_(log), answer_(std::move(answer)) {}
  void SetAnswer(Answer answer) { answer_ = std::move(answer); }
  automation::Variant Invoke(automation::DispId member, automation::InvokeKind kind,
                             automation::Arguments args) override {
    log_.push_back({name_, member, kind, {args.begin(), args.end()}});
    return answer_ ? answer_(member, kind, log_.back().args) : automation::Variant();
  }

 private:
  std::string name_;
  std::vector<ScriptedCall>& log_;
  Answer answer_;
};

}  // namespace quillet::component::testing
