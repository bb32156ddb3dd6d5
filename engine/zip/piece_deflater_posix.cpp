// Pieces deflated on worker threads while the caller produces the next ones; the
// results are joined in order. At most a few pieces are in flight, so memory stays
// bounded whatever the size of the part. The calling thread allocates every buffer (and
// reuses them), so the workers leave no memory behind in allocator arenas of their own.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/zip/deflate_stream.h"
#include "engine/zip/piece_compressor.h"
#include "engine/zip/zip_archive.h"

namespace quillet::engine::zip {

namespace {

class ThreadedPieceDeflater final : public PieceDeflater {
 public:
  ThreadedPieceDeflater(int level, std::string& out) : out_(out) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::clamp(cores - 1, 1u, 4u);
    maxInFlight_ = workers + 1;  // the workers busy, one piece ready for the next free one
    for (unsigned i = 0; i < workers; ++i) deflaters_.push_back(std::make_unique<PieceCompressor>(level));
    for (unsigned i = 0; i < workers; ++i)
      workers_.emplace_back([this, i] { Work(*deflaters_[i]); });
  }

  ~ThreadedPieceDeflater() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Add(std::string piece, bool last) override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (CollectDone(); inFlight_.size() >= maxInFlight_; CollectDone()) done_.wait(lock);
    std::shared_ptr<Job> job;
    if (spare_.empty()) {
      job = std::make_shared<Job>();
    } else {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
    job->input = std::move(piece);
    job->last = last;
    job->done = false;
    const size_t room = PieceCompressor::RoomFor(job->input.size());
    if (job->output.size() < room) job->output.resize(room);
    inFlight_.push_back(job);
    queue_.push_back(job);
    wake_.notify_one();
  }

  void Finish() override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (CollectDone(); !inFlight_.empty(); CollectDone()) done_.wait(lock);
  }

 private:
  struct Job {
    std::string input;
    std::string output;  // room for the deflated piece; its first produced bytes hold it
    size_t produced = 0;
    bool last = false;
    bool done = false;
    std::exception_ptr failure;
  };

  // Joins the finished pieces at the front, in order (called with the lock held).
  void CollectDone() {
    while (!inFlight_.empty() && inFlight_.front()->done) {
      std::shared_ptr<Job> job = std::move(inFlight_.front());
      inFlight_.pop_front();
      if (job->failure) std::rethrow_exception(job->failure);
      out_.append(job->output.data(), job->produced);
      spare_.push_back(std::move(job));
    }
  }

  void Work(PieceCompressor& deflater) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::shared_ptr<Job> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job->produced = deflater.Deflate(job->input, job->last, job->output.data(), job->output.size());
      } catch (...) {
        job->failure = std::current_exception();
      }
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  size_t maxInFlight_ = 2;
  std::mutex mutex_;
  std::condition_variable wake_;  // a piece is queued, or the workers stop
  std::condition_variable done_;  // a piece is deflated
  std::deque<std::shared_ptr<Job>> queue_;     // waiting for a worker
  std::deque<std::shared_ptr<Job>> inFlight_;  // added, not yet joined, in order
  std::vector<std::shared_ptr<Job>> spare_;    // joined, their buffers ready for reuse
  std::vector<std::unique_ptr<PieceCompressor>> deflaters_;  // one a worker
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::string& out_;
};

}  // namespace

std::unique_ptr<PieceDeflater> MakePieceDeflater(int level, std::string& out) {
  return std::make_unique<ThreadedPieceDeflater>(level, out);
}

}  // namespace quillet::engine::zip
