// RunUnpackJob and the worker threads of UnpackPool.
#include "launcher/patch/unpack_pool.h"

#include <sched.h>

#include <algorithm>

#include "launcher/patch/verified_tree.h"

// Checks and unpacks archives on worker threads, or on the caller's thread when the pool has none.
// Submit queues a pointer to the task, Work takes it from the front, and Run passes the job to
// RunUnpackJob, then stores the result for Done and Wait. One mutex guards the queue, the stop
// flag, the claims and the finished state. Claims of a job that met no conflict stay until
// Release, so its caller must release them once the targets are free.
UnpackResult RunUnpackJob(const UnpackJob& job, PreparedFiles prepared, bool at_once) {
  UnpackResult result;
  if (job.expected && !job.expected->listed) {
    result.not_manifest = "not in the manifest";
    return result;
  }
  if (job.expected) {
    std::string why;
    const bool matches = job.in_memory
                             ? BytesMatch(job.bytes, job.expected->size, job.expected->sha256, why)
                             : FileMatches(job.archive_file, job.expected->size, job.expected->sha256, why);
    if (!matches) {
      result.not_manifest = why.empty() ? "differs" : why;
      return result;
    }
  }
  const UnpackSize size{job.listed_size, job.exact, job.listed_file.c_str()};
  for (int attempt = 0; attempt < job.attempts; ++attempt) {
    // Each attempt writes its entries anew: what an earlier one prepared goes.
    prepared.Clear();
    UnpackAttempt& done = result.attempts.emplace_back();
    bool conflict = false;
    done.ok = UnpackArchive(job.in_memory, job.archive_file, job.bytes, job.place, size, job.listed_entry,
                            done.log, at_once ? nullptr : &prepared, &conflict);
    // A conflict is not retried: the attempts are emptied too, so the result carries no log of a
    // failed unpacking.
    if (conflict) {
      prepared.Clear();
      result.attempts.clear();
      result.conflict = true;
      break;
    }
    if (done.ok) break;
  }
  result.prepared = std::move(prepared);
  return result;
}

int UnpackPool::WorkersFor(int jobs) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int cores = 1;
  // If the affinity call fails, cores stays 1. With 2 permitted cores, 5 jobs get 2 workers; with
  // 8 they get 5.
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) cores = std::max(1, CPU_COUNT(&cpus));
  // One job: no worker, the loop's own thread unpacks.
  return jobs <= 1 ? 0 : std::min(jobs, cores);
}

UnpackPool::UnpackPool(int workers) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

UnpackPool::~UnpackPool() { Stop(); }

void UnpackPool::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // Dropped tasks keep done false, so a Wait on one of them would never return.
    pending_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    // The destructor calls Stop again after an explicit Stop; threads already joined are skipped.
    if (thread.joinable()) thread.join();
  }
}

void UnpackPool::Submit(Task& task) {
  if (threads_.empty()) {
    // No worker: the caller's thread unpacks at once, as it would wait for it anyway.
    Run(task);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    task.done = false;
    pending_.push_back(&task);
  }
  work_.notify_one();
}

bool UnpackPool::Done(const Task& task) {
  std::lock_guard<std::mutex> guard(lock_);
  return task.done;
}

void UnpackPool::Wait(const Task& task) {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&] { return task.done; });
}

void UnpackPool::Release(const Task& task) {
  std::lock_guard<std::mutex> guard(lock_);
  ReleaseLocked(task.result.prepared, task.job.index);
}

void UnpackPool::ReleaseLocked(const PreparedFiles& prepared, std::size_t index) {
  for (const std::string& folded : prepared.claimed()) {
    const auto claim = claims_.find(folded);
    if (claim != claims_.end() && claim->second == index) claims_.erase(claim);
  }
}

bool UnpackPool::Claim(const std::string& folded, std::size_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto [claim, fresh] = claims_.emplace(folded, index);
  // A retry may claim its own target again: if job 2 holds it, job 2 gets true and job 5 false.
  return fresh || claim->second == index;
}

void UnpackPool::Work() {
  while (true) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      work_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      task = pending_.front();
      pending_.pop_front();
    }
    Run(*task);
  }
}

void UnpackPool::Run(Task& task) {
  const std::size_t index = task.job.index;
  // Runs without lock_ held, because Claim takes that non-recursive mutex from inside the
  // unpacking.
  UnpackResult result = RunUnpackJob(
      task.job, PreparedFiles([this, index](const std::string& folded) { return Claim(folded, index); }),
      /*at_once=*/false);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An archive that gave way keeps no target from the others.
    if (result.conflict) ReleaseLocked(result.prepared, index);
    task.result = std::move(result);
    // Set under the same lock as the result, so whoever sees done true also sees the complete
    // result.
    task.done = true;
  }
  // Waiters for different tasks share done_, so waking just one could wake the wrong one.
  done_.notify_all();
}
