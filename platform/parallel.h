// Running a few pieces of work at once, for jobs that split into independent parts (the
// row runs of a large worksheet). The Windows build's runtime (the win32 thread model)
// has no std::thread, so each platform brings its own threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace quillet::platform {

// How many tasks are worth running at once here: the processor count, at least 1.
int ProcessorCount();

// How many parts to cut a piece of work into: one for every perPart units of it (rounded
// down), but no more than mostParts (the pieces it cannot be cut finer than, such as its
// rows), atOnce or the processor count, and at least 1.
inline int PartsFor(uint64_t work, uint64_t perPart, int atOnce, uint64_t mostParts = UINT64_MAX) {
  const uint64_t limit = static_cast<uint64_t>(std::max(1, std::min(atOnce, ProcessorCount())));
  return static_cast<int>(std::clamp<uint64_t>(std::min(work / perPart, mostParts), 1, limit));
}

// Runs task(0) .. task(count - 1) at once, task 0 on the calling thread, and returns once
// every one has finished. Tasks must not throw. A task whose thread cannot be started
// runs on the calling thread after task 0.
void RunTogether(int count, const std::function<void(int)>& task);

// Runs release, which lets go of what a job no longer needs (freeing memory, no object
// of the system) and must not throw, on a kept thread while the caller goes on; such
// work runs one piece at a time, in the order it was handed over. Where freeing apart
// gains nothing on the platform, or no thread can be had, it runs here and now.
void ReleaseLater(std::function<void()> release);

// Returns once every release handed to ReleaseLater before the call has run: what the
// module deletes waits for it, so none of its code runs after the host let it go.
void WaitForReleases();

// RunTogether for tasks that may throw: once every task has finished, the failure of the
// lowest-numbered task that failed is thrown again, as running them in order would have.
inline void RunTogetherRethrowing(int count, const std::function<void(int)>& task) {
  std::vector<std::exception_ptr> failures(count > 0 ? static_cast<size_t>(count) : 0);
  RunTogether(count, [&](int i) {
    try {
      task(i);
    } catch (...) {
      failures[static_cast<size_t>(i)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quillet::platform
