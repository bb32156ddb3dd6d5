// A host with eight threads, each creating, using and deleting its own components at the
// same time; the sanitized builds (ThreadSanitizer among them) run it too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "module/module_host.h"

namespace quillet::testing {
namespace {

// Has no lock: each recorder serves one component, which one thread uses. lastCode and lastText
// are overwritten by each message, so after Execute they hold the closing one.
class Recorder final : public HostNotifier {
  QUILLET_IMPLEMENT_DTOR(Recorder)

 public:
  void OnValue(int32_t, const QuilletChar* name, const QuilletChar* value, int32_t) override {
    values.push_back(Narrow(name) + "=" + Narrow(value));
  }
  void OnMessage(int32_t, int32_t code, const QuilletChar* text) override {
    lastCode = code;
    lastText = Narrow(text);
  }
  std::vector<std::string> values;
  int lastCode = -1;
  std::string lastText;
};

// One thread's work: components that write their own workbook and read it back.
std::string WriteAndReadBack(const ModuleExports& module, const std::string& folder, int thread) {
  // Returns an empty string on success and otherwise a description, which the test checks after
  // joining the threads.
  for (int round = 0; round < 4; ++round) {
    IPluginComponent* component = module.create(&ComponentClassId);
    if (!component) return "no component";
    Recorder recorder;
    component->SetHostNotifier(&recorder);
    // Thread and round make file and values unique: thread 3 in round 2 writes book3-2.xlsx with
    // the value 302.
    const std::string tag = std::to_string(thread) + "-" + std::to_string(round);
    const std::string file = folder + "/book" + tag + ".xlsx";
    SetOption(component, "Key", "k" + tag, 0);
    SetOption(component, "Value", std::to_string(thread * 100 + round), 1);
    // Kind 0 opened the table, 1 added a cell to the same row and 2 starts the next row, which
    // gets no Value.
    SetOption(component, "Key", "second", 2);
    SetOption(component, "function", "write");
    SetOption(component, "filename", file);
    SetOption(component, "sheet", "Data");
    SetOption(component, "autosave", "true");
    component->Execute();
    if (recorder.lastCode != 0) return tag + " write: " + recorder.lastText;
    // Only the function changes; file name and sheet persist from the write.
    SetOption(component, "function", "read");
    component->Execute();
    const std::vector<std::string> expected = {"Key=k" + tag, "Value=" + std::to_string(thread * 100 + round),
                                               "Key=second", "Value="};
    if (recorder.lastCode != 0) return tag + " read: " + recorder.lastText;
    // values is not cleared between the two commands, so this also requires that the write
    // delivered none.
    if (recorder.values != expected) return tag + " read other values";
    module.destroy(component);
  }
  return std::string();
}

TEST(ThreadedHost, EightThreadsWithTheirOwnComponents) {
  ModuleExports module;
  ASSERT_TRUE(module.Load()) << dlerror();
  const std::string folder = MakeTempDir("threads");
  constexpr int kThreads = 8;
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { failures[t] = WriteAndReadBack(module, folder, t); });
  // Joining first makes the results safe to read and ensures that no thread still holds a
  // component when canUnload is asked.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(module.canUnload(), 1);
  RunCommand("rm -rf '" + folder + "'");
}

}  // namespace
}  // namespace quillet::testing
