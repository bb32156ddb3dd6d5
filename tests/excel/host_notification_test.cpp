/*
 * Checks that NotifyValue and NotifyMessage drop the call when the notifier is null and otherwise
 * pass it on in order. Recorder turns each callback into one line of text, so arguments and order
 * are compared in a single step.
 */
#include "excel/host_notification.h"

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
    // Keeps the low byte of each unit, which is enough for the ASCII texts used here; text must be
    // non-null and end in a zero.
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
  }
  std::vector<std::string> calls;
};

TEST(HostNotification, ReachesTheNotifierOnlyWhenOneIsSet) {
  excel::NotifyMessage(nullptr, 1, 0, u"lost");
  excel::NotifyValue(nullptr, u"name", u"lost", 0);
  Recorder recorder;
  excel::NotifyMessage(&recorder, 2, 16, u"text");
  // The call gives no channel, so the 1 in the expected line comes from NotifyValue itself.
  excel::NotifyValue(&recorder, u"Qty", u"", 2);
  excel::NotifyMessage(&recorder, 1, 0, u"");
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"message 2 16 text", "value 1 Qty= 2", "message 1 0 "}));
}

}  // namespace
}  // namespace quillet::testing
