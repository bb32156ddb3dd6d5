// Tasks run at once on the kept threads: every task once, task 0 on the calling thread,
// the others truly beside it (they wait for each other), also when calls come from
// several threads, from inside a task, or from a forked child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace {

namespace platform = quillet::platform;

// Waits until `count` tasks have arrived, as long as five seconds; false if they did not.
bool MeetAll(std::atomic<int>& arrived, int count) {
  arrived.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (arrived.load() < count)
    if (std::chrono::steady_clock::now() > until) return false;
  return true;
}

// Runs count tasks that must all be running at once; the ids of the threads of tasks 1 on.
std::set<std::thread::id> RunMeeting(int count, bool& allOnceAndTogether) {
  std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
  std::atomic<int> arrived{0}, met{0};
  std::thread::id taskZero;
  std::mutex mutex;
  std::set<std::thread::id> others;
  platform::RunTogether(count, [&](int i) {
    runs[static_cast<size_t>(i)].fetch_add(1);
    if (i == 0) {
      taskZero = std::this_thread::get_id();
    } else {
      std::lock_guard<std::mutex> hold(mutex);
      others.insert(std::this_thread::get_id());
    }
    if (MeetAll(arrived, count)) met.fetch_add(1);
  });
  bool once = true;
  for (auto& r : runs) once = once && r.load() == 1;
  allOnceAndTogether = once && met.load() == count && taskZero == std::this_thread::get_id();
  return others;
}

TEST(RunTogether, TasksRunOnceEachAndAtOnceOnKeptThreads) {
  std::set<std::thread::id> seen;
  for (int count : {1, 2, 4, 9}) {
    for (int round = 0; round < 20; ++round) {
      bool ok = false;
      const std::set<std::thread::id> used = RunMeeting(count, ok);
      EXPECT_TRUE(ok) << count << " tasks, round " << round;
      seen.insert(used.begin(), used.end());
    }
  }
  // The calls found the threads of the calls before them waiting.
  EXPECT_GE(seen.size(), 8u);
  EXPECT_LT(seen.size(), 16u);
  bool ok = false;
  for (const std::thread::id& id : RunMeeting(6, ok)) EXPECT_EQ(seen.count(id), 1u);
  EXPECT_TRUE(ok);
}

TEST(RunTogether, CallsFromSeveralThreadsAndFromInsideATask) {
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&] {
      for (int call = 0; call < 200; ++call)
        platform::RunTogether(3, [&](int) { done.fetch_add(1); });
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(done.load(), 3 * 200 * 3);

  // Each task of the outer call runs a call of its own, whose tasks meet.
  std::atomic<int> inner{0}, met{0};
  std::vector<std::atomic<int>> arrived(4);
  platform::RunTogether(4, [&](int outer) {
    platform::RunTogether(4, [&](int) {
      inner.fetch_add(1);
      if (MeetAll(arrived[static_cast<size_t>(outer)], 4)) met.fetch_add(1);
    });
  });
  EXPECT_EQ(inner.load(), 16);
  EXPECT_EQ(met.load(), 16);
}

TEST(RunTogether, ChildProcessRunsItsOwnThreads) {
  bool ok = false;
  RunMeeting(4, ok);  // the parent's threads are kept now
  ASSERT_TRUE(ok);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool childOk = true;
    for (int round = 0; round < 5 && childOk; ++round) RunMeeting(4, childOk);
    _exit(childOk ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A child that ends through exit() runs the static destructors of its copy of the module,
// whose kept threads only the parent has.
TEST(RunTogether, ChildProcessEndsThroughExit) {
  bool ok = false;
  RunMeeting(4, ok);
  ASSERT_TRUE(ok);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool childOk = false;
    RunMeeting(3, childOk);
    exit(childOk ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

TEST(PartsFor, OnePartPerShareUpToTheLimitsAndAtLeastOne) {
  const int cores = platform::ProcessorCount();
  const int eight = std::min(8, cores);
  struct Case {
    uint64_t work, perPart;
    int atOnce;
    uint64_t mostParts;
    int parts;
  };
  const Case cases[] = {
      {0, 4096, 8, UINT64_MAX, 1},     // nothing to do is still one part
      {4095, 4096, 8, UINT64_MAX, 1},  // less than one share
      {3 * 4096 + 4095, 4096, 8, UINT64_MAX, std::min(3, eight)},  // rounded down
      {uint64_t{1} << 40, 4096, 8, UINT64_MAX, eight},             // far more work than cores
      {uint64_t{1} << 40, 4096, 8, 2, std::min(2, eight)},         // no finer than two rows
      {uint64_t{1} << 40, 4096, 8, 0, 1},                          // no rows at all
      {uint64_t{1} << 40, 4096, 0, UINT64_MAX, 1},                 // none at once is still one
      {uint64_t{1} << 40, 1, 64, UINT64_MAX, std::min(64, cores)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::PartsFor(c.work, c.perPart, c.atOnce, c.mostParts), c.parts)
        << c.work << " / " << c.perPart << ", at once " << c.atOnce << ", most " << c.mostParts;
}
