// Calls back into the component from inside the host's callbacks: deleting it,
// setting parameters and a nested Execute, each while Execute runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module/module_host.h"

namespace quillet::testing {
namespace {

// Records every notification and runs the test's reaction on the chosen one.
class ReactingNotifier final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(ReactingNotifier)

 public:
  void OnValue(int32_t, const QuilletChar* name, const QuilletChar* value, int32_t) override {
    events.push_back("value " + Narrow(name) + "=" + Narrow(value));
    React();
  }
  void OnMessage(int32_t, int32_t code, const QuilletChar* text) override {
    events.push_back("message " + std::to_string(code) + " " + Narrow(text));
    React();
  }
  std::vector<std::string> events;
  size_t reactAt = 0;  // the number of the event (1-based) that triggers the reaction
  std::function<void()> reaction;

 private:
  void React() {
    if (events.size() == reactAt && reaction) reaction();
  }
};

class CallbackReentry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Load()) << dlerror();
    folder = MakeTempDir("reentry");
    book = folder + "/book.xlsx";
    // A workbook of two rows to read back, written by a component of its own.
    IPluginComponent* writer = module.create(&ComponentClassId);
    ASSERT_NE(writer, nullptr);
    SetOption(writer, "Name", "a", 0);
    SetOption(writer, "Name", "b", 2);
    SetOption(writer, "function", "write");
    SetOption(writer, "filename", book);
    SetOption(writer, "autosave", "1");
    writer->Execute();
    module.destroy(writer);
    ASSERT_EQ(module.canUnload(), 1);
  }
  void TearDown() override { RunCommand("rm -rf '" + folder + "'"); }

  // A component set up to read the workbook, reporting to notifier.
  IPluginComponent* Reader(ReactingNotifier& notifier) {
    IPluginComponent* component = module.create(&ComponentClassId);
    component->SetHostNotifier(&notifier);
    SetOption(component, "function", "read");
    SetOption(component, "filename", book);
    return component;
  }

  // What a read of the workbook reports when nothing interferes.
  std::vector<std::string> WholeRead() const {
    return {"message 1 [Quillet::Open]Success! Reading data From: " + book, "value Name=a",
            "value Name=b", "message 0 [Quillet::Read]Success!"};
  }

  ModuleExports module;
  std::string folder, book;
};


// A deletion asked for in a callback waits for Execute to return; nothing is reported
// after it, and the module cannot be unloaded before the component is gone.
TEST_F(CallbackReentry, DeletionFromACallbackWaitsForExecute) {
  struct Case {
    const char* what;
    size_t reactAt;  // 1 the progress message, 2 the first value
    bool throughSlot0;
  };
  const Case cases[] = {
      {"DeleteClassInstance in OnValue", 2, false},
      {"DeleteClassInstance in OnMessage", 1, false},
      {"slot 0 in OnValue", 2, true},
      {"DeleteClassInstance twice", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReactingNotifier notifier;
    IPluginComponent* component = Reader(notifier);
    int unloadInside = -1;
    notifier.reactAt = c.reactAt;
    notifier.reaction = [&] {
      if (c.throughSlot0) {
        QuilletDelete(component);
      } else {
        module.destroy(component);
        if (std::string(c.what).find("twice") != std::string::npos) module.destroy(component);
      }
      unloadInside = module.canUnload();
      // Calls on a component whose deletion is pending change nothing and report nothing.
      component->SetHostNotifier(&notifier);
      SetOption(component, "function", "list");
      component->Execute();
    };
    component->Execute();
    EXPECT_EQ(unloadInside, 0);
    EXPECT_EQ(module.canUnload(), 1);
    const std::vector<std::string> whole = WholeRead();
    EXPECT_EQ(notifier.events, std::vector<std::string>(whole.begin(), whole.begin() + c.reactAt));
  }
}

// SetParameter in a callback leaves the running command as it started and takes effect
// for the next Execute.
TEST_F(CallbackReentry, ParametersFromACallbackApplyToTheNextExecute) {
  ReactingNotifier notifier;
  IPluginComponent* component = Reader(notifier);
  notifier.reactAt = 2;
  notifier.reaction = [&] {
    SetOption(component, "function", "list");
    SetOption(component, "Extra", "x", 0);  // a new table while the read delivers
  };
  component->Execute();
  EXPECT_EQ(notifier.events, WholeRead());
  notifier.events.clear();
  component->Execute();  // now "list": no command, an empty closing message
  EXPECT_EQ(notifier.events, (std::vector<std::string>{"message 0 "}));
  module.destroy(component);
}

// A nested Execute runs no command: it reports that, and the outer command goes on.
TEST_F(CallbackReentry, NestedExecuteRunsNoCommand) {
  ReactingNotifier notifier;
  IPluginComponent* component = Reader(notifier);
  notifier.reactAt = 2;
  notifier.reaction = [&] { component->Execute(); };
  component->Execute();
  const std::vector<std::string> whole = WholeRead();
  ASSERT_EQ(notifier.events.size(), whole.size() + 1);
  EXPECT_EQ(notifier.events[2].rfind("message 16 [Quillet::Execute]Failed! Execute was called from "
                                     "inside a callback",
                                     0),
            0u)
      << notifier.events[2];
  notifier.events.erase(notifier.events.begin() + 2);
  EXPECT_EQ(notifier.events, whole);
  module.destroy(component);
}

}  // namespace
}  // namespace quillet::testing
