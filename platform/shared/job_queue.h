// The jobs RunTogether hands to its kept threads, as both platforms' pools queue them:
// a batch is one call's tasks, each job one task of it, waiting in the order queued.
// Every call is made with the pool's lock held; the threads, the lock and the waits are
// each platform's own.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>

namespace quillet::platform {

struct Batch {
  const std::function<void(int)>* task;
  int unfinished;  // tasks of the batch not done yet
};

struct Job {
  Batch* batch;
  int index;
};

class JobQueue {
 public:
  bool empty() const { return jobs_.empty(); }

  // Queues tasks first .. count - 1 of batch; when that fails (no memory), none of them
  // stays queued and the failure is thrown again.
  void Queue(Batch& batch, int first, int count) {
    try {
      for (int i = first; i < count; ++i) jobs_.push_back(Job{&batch, i});
    } catch (...) {
      jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                                 [&](const Job& job) { return job.batch == &batch; }),
                  jobs_.end());
      throw;
    }
  }

  // How many threads more it would take for every waiting job to have one, given the
  // threads idle now.
  int Missing(int idle) const { return static_cast<int>(jobs_.size()) - idle; }

  // The job queued first, which leaves the queue (the queue must not be empty).
  Job TakeFirst() {
    const Job job = jobs_.front();
    jobs_.pop_front();
    return job;
  }

  // Takes a job of batch that no thread has taken yet; false when there is none left.
  bool TakeOf(const Batch* batch, Job& job) {
    auto mine = std::find_if(jobs_.begin(), jobs_.end(),
                             [&](const Job& queued) { return queued.batch == batch; });
    if (mine == jobs_.end()) return false;
    job = *mine;
    jobs_.erase(mine);
    return true;
  }

 private:
  std::deque<Job> jobs_;
};

}  // namespace quillet::platform
