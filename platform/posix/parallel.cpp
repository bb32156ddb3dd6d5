#include "platform/parallel.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/shared/job_queue.h"

namespace quillet::platform {

namespace {

// Threads are kept between calls: starting and joining one costs the calling thread
// tens to hundreds of microseconds here, while a waiting one wakes in a few, and reading
// a workbook runs a few tasks at once several times. A thread that has had nothing to
// do for a while leaves. The kept threads are joined when the module is unloaded or the
// process ends, so none runs the module's code once it is gone.
constexpr auto kIdle = std::chrono::seconds(2);

struct Worker {
  std::thread thread;
  bool done = false;  // it has left, and is only to be joined
};

class Pool {
 public:
  ~Pool() {
    // Only the process that made the pool destroys it (see KeptPool).
    std::list<Worker> all;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      all.swap(workers_);
    }
    work_.notify_all();
    for (Worker& worker : all)
      if (worker.thread.joinable()) worker.thread.join();
  }

  // False when this process is a child forked from the one that made the pool.
  bool Owned() const { return owner_ == getpid(); }

  void Run(int count, const std::function<void(int)>& task) {
    Batch batch{&task, count - 1};
    std::list<Worker> left;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.Queue(batch, 1, count);
    // Threads that have left are joined outside the lock.
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done) left.splice(left.end(), workers_, it);
      it = next;
    }
    // A thread for every job waiting, as tasks may wait for each other; where none can
    // be started, the calling thread runs the jobs itself below.
    int missing = queue_.Missing(idle_);
    while (missing-- > 0 && StartWorker()) {
    }
    lock.unlock();
    work_.notify_all();
    for (Worker& worker : left) worker.thread.join();

    task(0);

    lock.lock();
    // This batch's jobs that no thread has taken yet run here.
    for (Job job{}; queue_.TakeOf(&batch, job);) RunJob(lock, job);
    finished_.wait(lock, [&] { return batch.unfinished == 0; });
  }

 private:
  // Runs a job outside the lock, and counts it done.
  void RunJob(std::unique_lock<std::mutex>& lock, const Job& job) {
    lock.unlock();
    (*job.batch->task)(job.index);
    lock.lock();
    if (--job.batch->unfinished == 0) finished_.notify_all();
  }

  // Starts one more thread (with the lock held); false when the system refuses.
  bool StartWorker() {
    try {
      workers_.emplace_back();
      auto self = std::prev(workers_.end());
      try {
        self->thread = std::thread([this, self] { Work(self); });
      } catch (...) {
        workers_.erase(self);
        return false;
      }
    } catch (...) {
      return false;
    }
    return true;
  }

  void Work(std::list<Worker>::iterator self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        if (stopping_) return;
        ++idle_;
        const bool woken =
            work_.wait_for(lock, kIdle, [&] { return !queue_.empty() || stopping_; });
        --idle_;
        if (stopping_) return;
        if (!woken) {
          self->done = true;
          return;
        }
      }
      RunJob(lock, queue_.TakeFirst());
    }
  }

  const pid_t owner_ = getpid();
  std::mutex mutex_;
  std::condition_variable work_;      // a job was queued
  std::condition_variable finished_;  // a batch was done
  JobQueue queue_;
  std::list<Worker> workers_;
  int idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
};

// Without the kept threads (in a forked child): threads of their own for one call.
void RunOnFreshThreads(int count, const std::function<void(int)>& task) {
  std::vector<std::thread> threads;
  std::vector<int> leftOver;
  for (int i = 1; i < count; ++i) {
    try {
      threads.emplace_back(task, i);
    } catch (const std::system_error&) {
      leftOver.push_back(i);
    }
  }
  task(0);
  for (int i : leftOver) task(i);
  for (std::thread& thread : threads) thread.join();
}

// The pool, whose threads are joined when the module goes. A forked child's copy is left
// as it is: its threads, lock and conditions are those of the parent's threads, and
// destroying them would end the child (a joinable std::thread) or hang it (a condition
// those threads were waiting on).
struct KeptPool {
  Pool* const pool = new Pool;
  ~KeptPool() {
    if (pool->Owned()) delete pool;
  }
};

}  // namespace

int ProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

void RunTogether(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (count == 1) return task(0);
  static KeptPool kept;
  Pool& pool = *kept.pool;
  if (pool.Owned())
    pool.Run(count, task);
  else
    RunOnFreshThreads(count, task);
}

}  // namespace quillet::platform
