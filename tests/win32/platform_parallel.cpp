// Tasks run at once on the kept threads: every task once, task 0 on the calling thread,
// the others truly beside it, also when calls come from several threads or from inside
// a task; background work and releases beside the thread that starts them.
#include <atomic>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "platform/win32/background_task.h"
#include "platform/win32/win32_api.h"
#include "platform_check.h"

using namespace quillet;

namespace {

// Waits until `count` tasks have arrived, as long as five seconds; false if they did not.
bool MeetAll(std::atomic<int>& arrived, int count) {
  arrived.fetch_add(1);
  const ULONGLONG until = GetTickCount64() + 5000;
  while (arrived.load() < count)
    if (GetTickCount64() > until) return false;
  return true;
}

}  // namespace

WTEST(TasksRunOnceEachAndAtOnce) {
  for (int count : {1, 2, 4, 7, 16}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      std::atomic<int> arrived{0};
      std::atomic<int> met{0};
      DWORD taskZeroThread = 0;
      platform::RunTogether(count, [&](int i) {
        runs[static_cast<size_t>(i)].fetch_add(1);
        if (i == 0) taskZeroThread = GetCurrentThreadId();
        if (MeetAll(arrived, count)) met.fetch_add(1);
      });
      bool once = true;
      for (auto& r : runs) once = once && r.load() == 1;
      WCHECK_MSG(once && met.load() == count && taskZeroThread == GetCurrentThreadId(),
                 std::to_string(count) + " tasks, round " + std::to_string(round));
    }
  }
}

namespace {

DWORD WINAPI ManyCalls(LPVOID done) {
  for (int call = 0; call < 200; ++call)
    platform::RunTogether(3, [&](int) { static_cast<std::atomic<int>*>(done)->fetch_add(1); });
  return 0;
}

}  // namespace

WTEST(CallsFromSeveralThreadsAndFromInsideATask) {
  std::atomic<int> done{0};
  HANDLE threads[3];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, ManyCalls, &done, 0, nullptr);
  WaitForMultipleObjects(3, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  WCHECK_MSG(done.load() == 3 * 200 * 3, std::to_string(done.load()));

  // Each task of the outer call runs a call of its own.
  std::atomic<int> inner{0};
  platform::RunTogether(4, [&](int) { platform::RunTogether(4, [&](int) { inner.fetch_add(1); }); });
  WCHECK_MSG(inner.load() == 16, std::to_string(inner.load()));
}

// Background work runs beside the thread that started it, which goes on at once; the
// next start and Wait() come after it; tasks run together meanwhile still run.
WTEST(BackgroundWorkRunsBesideTheCallerAndOneAtATime) {
  platform::win32::BackgroundTask background;
  background.Wait();  // nothing started: returns at once
  std::atomic<int> stage{0};
  std::atomic<bool> release{false};
  std::atomic<DWORD> workThread{0};
  background.Start([&] {
    workThread.store(GetCurrentThreadId());
    const ULONGLONG until = GetTickCount64() + 5000;
    while (!release.load() && GetTickCount64() < until) Sleep(1);
    stage.store(1);
  });
  // The caller goes on while the work waits for it (once a thread has taken it up: a
  // loaded machine may take a while), and may run tasks together meanwhile.
  const ULONGLONG until = GetTickCount64() + 5000;
  while (workThread.load() == 0 && GetTickCount64() < until) Sleep(1);
  std::atomic<int> tasks{0};
  platform::RunTogether(3, [&](int) { tasks.fetch_add(1); });
  WCHECK_MSG(tasks.load() == 3 && stage.load() == 0, "the caller waited for the background work");
  release.store(true);
  bool secondAfterFirst = false;
  background.Start([&] { secondAfterFirst = stage.load() == 1; });
  background.Wait();
  WCHECK(secondAfterFirst);
  WCHECK_MSG(workThread.load() != 0 && workThread.load() != GetCurrentThreadId(),
             "the work ran on the calling thread");
  for (int round = 0; round < 50; ++round) {
    int runs = 0;
    background.Start([&] { ++runs; });
    background.Wait();
    WCHECK_MSG(runs == 1, "round " + std::to_string(round) + ": " + std::to_string(runs) + " runs");
  }
  // Several threads starting and waiting on the same task at once: every work runs once,
  // one at a time.
  std::atomic<int> runs{0}, inside{0}, overlaps{0};
  platform::RunTogether(4, [&](int) {
    for (int round = 0; round < 50; ++round) {
      background.Start([&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        runs.fetch_add(1);
        inside.fetch_sub(1);
      });
      if (round % 3 == 0) background.Wait();
    }
  });
  background.Wait();
  WCHECK_MSG(runs.load() == 200 && overlaps.load() == 0,
             std::to_string(runs.load()) + " runs, " + std::to_string(overlaps.load()) + " at once");
}

// Releases handed over run on another thread while the caller goes on, one at a time and
// in the order they were handed over, also when several threads hand them at once.
WTEST(ReleasesRunBesideTheCallerInTheirOrder) {
  std::atomic<bool> callerWentOn{false};
  std::atomic<DWORD> releaseThread{0};
  std::atomic<int> done{0}, inside{0}, overlaps{0};
  std::vector<int> order;  // written by the releases alone, one at a time
  platform::ReleaseLater([&] {
    releaseThread.store(GetCurrentThreadId());
    const ULONGLONG until = GetTickCount64() + 5000;
    while (!callerWentOn.load() && GetTickCount64() < until) Sleep(1);
    order.push_back(callerWentOn.load() ? 0 : -1);
    done.fetch_add(1);
  });
  for (int i = 1; i <= 20; ++i)
    platform::ReleaseLater([&, i] {
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      order.push_back(i);
      inside.fetch_sub(1);
      done.fetch_add(1);
    });
  callerWentOn.store(true);
  platform::RunTogether(4, [&](int) {
    for (int round = 0; round < 25; ++round)
      platform::ReleaseLater([&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        inside.fetch_sub(1);
        done.fetch_add(1);
      });
  });
  const ULONGLONG until = GetTickCount64() + 10000;
  while (done.load() < 121 && GetTickCount64() < until) Sleep(1);
  WCHECK_MSG(done.load() == 121, std::to_string(done.load()) + " of 121 releases ran");
  WCHECK_MSG(releaseThread.load() != 0 && releaseThread.load() != GetCurrentThreadId(),
             "the release ran on the calling thread");
  std::vector<int> expected(21);
  for (int i = 0; i <= 20; ++i) expected[static_cast<size_t>(i)] = i;
  WCHECK(order == expected);
  WCHECK(overlaps.load() == 0);
}
