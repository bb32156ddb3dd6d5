/*
 * Checks how HostEvents turns the events of a job into OnValue and OnMessage calls on the host's
 * notifier. Recorder flattens each callback into one string, so a single comparison covers
 * content, order and number of calls. The first test covers the time before and after a notifier
 * is set, the second the two switches given to BeginJob.
 */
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
  // Keeps only the low byte of each unit, which is enough for the ASCII texts used here. The text
  // must end in a zero unit.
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
  // Built while the pointer is still null. The assignment further down has to take effect without
  // a new HostEvents, so the object must follow the variable and not the value it had here.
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
  // The four "lost" events leave no trace and are not delivered late. Empty texts do arrive, as in
  // "message 1 0 ". Notices and progress both come as level 1 and differ in their code, 19 and 1.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"message 2 16 text", "value 1 Qty= 2", "message 1 0 ",
                                      "message 1 19 book", "message 1 1 going"}));
}

// Causes and step progress only when the job asked for them; a cause once per job.
TEST(HostEvents, CausesAndStepProgressAsTheJobAsks) {
  using excel::ResultCode;
  Recorder recorder;
  HostNotifier* notifier = &recorder;
  component::HostEvents events(notifier);
  const struct {
    bool causes, progress;
    std::vector<std::string> calls;
  } cases[] = {
      {false, false, {}},
      {true, false, {"message 3 19 gone", "message 3 16 other"}},
      {false, true, {"message 4 1 step", "message 4 1 step"}},
      {true, true,
       {"message 3 19 gone", "message 4 1 step", "message 3 16 other", "message 4 1 step"}},
  };
  for (const auto& c : cases) {
    recorder.calls.clear();
    // Must also forget the causes of the job before: the second case reports "gone", and the
    // fourth expects it again from the same events object.
    events.BeginJob(c.causes, c.progress);
    events.OnCause(ResultCode::CannotOpen, u"gone");
    events.OnStepProgress(u"step");
    events.OnCause(ResultCode::CannotOpen, u"gone");
    events.OnCause(ResultCode::Failed, u"other");
    // A cause without text is expected in none of the cases, even where causes are switched on.
    events.OnCause(ResultCode::Failed, u"");
    events.OnStepProgress(u"step");
    // On failure the two flags are printed as digits, so 10 means causes without step progress.
    EXPECT_EQ(recorder.calls, c.calls) << c.causes << c.progress;
  }
}

}  // namespace
}  // namespace quillet::testing
