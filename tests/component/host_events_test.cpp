#include "component/host_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::testing {
namespace {

class Recorder final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(Recorder)

 public:
  void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
               int32_t position) override {
    calls.push_back("value " + std::to_string(channel) + " " + Narrow(name) + "=" +
                    Narrow(value) + " " + std::to_string(position));
  }
  void OnMessage(int32_t level, int32_t code, const QuilletChar* text) override {
    calls.push_back("message " + std::to_string(level) + " " + std::to_string(code) + " " +
                    Narrow(text));
  }
  static std::string Narrow(const QuilletChar* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
  }
  std::vector<std::string> calls;
};

TEST(HostEvents, ReachTheNotifierOnlyWhenOneIsSet) {
  using excel::MessageLevel;
  using excel::ResultCode;
  HostNotifier* notifier = nullptr;
  component::HostEvents events(notifier);
  events.Message(MessageLevel::Job, ResultCode::Success, u"lost");
  events.OnValue(u"name", u"lost", excel::ValuePosition::FirstOfDelivery);
  events.OnNotice(ResultCode::CannotOpen, u"lost");
  events.OnProgress(u"lost");
  Recorder recorder;
  notifier = &recorder;
  events.Message(MessageLevel::AfterMacro, ResultCode::Failed, u"text");
  events.OnValue(u"Qty", u"", excel::ValuePosition::NextRow);
  events.Message(MessageLevel::Job, ResultCode::Success, u"");
  events.OnNotice(ResultCode::CannotOpen, u"book");
  events.OnProgress(u"going");
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"message 2 16 text", "value 1 Qty= 2", "message 1 0 ",
                                      "message 1 19 book", "message 1 1 going"}));
}

}  // namespace
}  // namespace quillet::testing
