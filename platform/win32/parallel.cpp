#include "platform/parallel.h"

#include "platform/shared/job_queue.h"
#include "platform/win32/background_task.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {

// Threads are kept between calls: starting one costs the calling thread the better part
// of a millisecond (more under Wine), while a waiting one wakes in microseconds, and a
// large read runs a few tasks at once some twenty times. A thread that has had nothing
// to do for a while leaves. Each holds a reference to the module it runs in, so that
// the module stays loaded while any of them runs, and gives it back as it leaves
// (FreeLibraryAndExitThread). The thread that queues jobs starts one worker at most;
// that worker starts the others the queue needs before it takes a job, so that their
// starts (some 0.5 ms each under Wine) do not hold up the caller's own task.
constexpr DWORD kIdleMilliseconds = 2000;

struct Pool {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE work = CONDITION_VARIABLE_INIT;      // a job was queued
  CONDITION_VARIABLE finished = CONDITION_VARIABLE_INIT;  // a batch was done
  JobQueue queue;
  int workers = 0;
  int idle = 0;      // workers waiting for a job
  int starting = 0;  // workers started that have not yet looked at the queue
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

// Runs one job taken from the queue, outside the lock, and counts it done.
void RunJob(Pool& pool, const Job& job) {
  ReleaseSRWLockExclusive(&pool.lock);
  (*job.batch->task)(job.index);
  AcquireSRWLockExclusive(&pool.lock);
  if (--job.batch->unfinished == 0) WakeAllConditionVariable(&pool.finished);
}

void StartWorkers(Pool& pool, int count);

DWORD WINAPI Work(LPVOID module) {
  Pool& pool = ThePool();
  AcquireSRWLockExclusive(&pool.lock);
  --pool.starting;
  // The rest of the workers the waiting jobs need, besides this one.
  StartWorkers(pool, pool.queue.Missing(pool.idle + pool.starting) - 1);
  for (;;) {
    while (pool.queue.empty()) {
      ++pool.idle;
      const bool woken = SleepConditionVariableSRW(&pool.work, &pool.lock, kIdleMilliseconds, 0);
      --pool.idle;
      if (!woken && pool.queue.empty()) {
        --pool.workers;
        ReleaseSRWLockExclusive(&pool.lock);
        if (module) FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
        return 0;
      }
    }
    RunJob(pool, pool.queue.TakeFirst());
  }
}

// Makes one more worker thread; false when the system refuses.
bool MakeWorkerThread() {
  // The module this code is in, unless that is the program itself.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&Work), &module))
    return false;
  if (module == GetModuleHandleW(nullptr)) {
    FreeLibrary(module);
    module = nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, Work, module, 0, nullptr);
  if (!thread) {
    if (module) FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}

// Starts up to count more workers, fewer when the system refuses. Called with the pool's
// lock held and returns with it held, but lets it go while the threads are made, so that
// the workers already there go on taking jobs meanwhile; the new ones count as starting
// from the outset, so that no other thread starts them again.
void StartWorkers(Pool& pool, int count) {
  if (count <= 0) return;
  pool.workers += count;
  pool.starting += count;
  ReleaseSRWLockExclusive(&pool.lock);
  int made = 0;
  while (made < count && MakeWorkerThread()) ++made;
  AcquireSRWLockExclusive(&pool.lock);
  pool.workers -= count - made;
  pool.starting -= count - made;
}

// A worker for every job waiting (under the pool's lock), as tasks may wait for each
// other: one started here, which starts the rest; where none can be started, the thread
// that queued a job runs it itself.
void StartMissingWorkers(Pool& pool) {
  if (pool.queue.Missing(pool.idle + pool.starting) > 0) StartWorkers(pool, 1);
}

// Runs here (under the pool's lock) a job of batch that no worker has taken yet; false
// when there is none left.
bool RunWaitingJobOf(Pool& pool, const Batch* batch) {
  Job job{};
  if (!pool.queue.TakeOf(batch, job)) return false;
  RunJob(pool, job);
  return true;
}

}  // namespace

int ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : static_cast<int>(info.dwNumberOfProcessors);
}

void RunTogether(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (count == 1) return task(0);
  Pool& pool = ThePool();
  Batch batch{&task, count - 1};
  AcquireSRWLockExclusive(&pool.lock);
  try {
    pool.queue.Queue(batch, 1, count);
  } catch (...) {
    ReleaseSRWLockExclusive(&pool.lock);
    throw;
  }
  StartMissingWorkers(pool);
  WakeAllConditionVariable(&pool.work);
  ReleaseSRWLockExclusive(&pool.lock);

  task(0);

  AcquireSRWLockExclusive(&pool.lock);
  // This batch's jobs that no worker has taken yet run here.
  while (RunWaitingJobOf(pool, &batch)) {
  }
  while (batch.unfinished > 0) SleepConditionVariableSRW(&pool.finished, &pool.lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&pool.lock);
}

namespace win32 {

void BackgroundTask::Start(std::function<void()> work) {
  platform::MutexLock held(guard_);
  WaitHeld();
  work_ = std::move(work);
  task_ = [this](int) { work_(); };
  Pool& pool = ThePool();
  auto* batch = new Batch{&task_, 1};
  AcquireSRWLockExclusive(&pool.lock);
  try {
    pool.queue.Queue(*batch, 0, 1);
  } catch (...) {
    ReleaseSRWLockExclusive(&pool.lock);
    delete batch;
    work_();
    return;
  }
  StartMissingWorkers(pool);  // where none can be started, Wait() runs the work
  batch_ = batch;
  WakeAllConditionVariable(&pool.work);
  ReleaseSRWLockExclusive(&pool.lock);
}

void BackgroundTask::Wait() {
  platform::MutexLock held(guard_);
  WaitHeld();
}

void BackgroundTask::WaitHeld() {
  if (!batch_) return;
  auto* batch = static_cast<Batch*>(batch_);
  Pool& pool = ThePool();
  AcquireSRWLockExclusive(&pool.lock);
  RunWaitingJobOf(pool, batch);
  while (batch->unfinished > 0) SleepConditionVariableSRW(&pool.finished, &pool.lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&pool.lock);
  delete batch;
  batch_ = nullptr;
}

}  // namespace win32

}  // namespace quillet::platform
