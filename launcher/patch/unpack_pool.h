// The worker threads that check and unpack fetched archives while the
// download loop fetches the next ones.
//
// Implements: UnpackJob, the narrow input of one archive (its bytes or file,
// where its entries go, its bounds, the manifest's size and SHA-256 when the
// run is verified); RunUnpackJob, which checks the archive against the
// manifest before it parses a byte of it and then makes its unpack attempts,
// collecting the log text of each; UnpackPool, up to N threads that run
// submitted jobs in the order they came, and the claims that keep two
// archives in flight from writing the same target at once (the later one is
// then unpacked at its turn, by the loop, as if alone).
//
// Does not implement: fetching, logging, messages to the window, the order
// in which results are applied (download_files.cpp applies them in the
// list's order, and renames what a job prepared only then).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "launcher/patch/sha256.h"
#include "launcher/patch/unpack_archive.h"

// What the manifest lists for an archive.
struct ExpectedArchive {
  bool listed = true;  // false: the manifest does not list it
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// One archive for a worker: nothing in it belongs to the update object.
struct UnpackJob {
  std::size_t index = 0;  // its position in the list: the order of the results
  bool in_memory = false;
  std::string bytes;         // in memory: the archive (empty after a failed download)
  std::string archive_file;  // on disk: the archive's file, resolved
  UnpackPlace place;
  std::string listed_file;   // the listed file ("./data/a.bin"), for SIZE
  std::string listed_entry;  // its entry name in the archive (ListedEntry)
  std::int64_t listed_size = 0;
  bool exact = true;  // the listed file exactly its size (not the splash program)
  int attempts = 3;
  std::optional<ExpectedArchive> expected;  // a verified run's archive, checked first
};

struct UnpackAttempt {
  std::string log;
  bool ok = false;
};

struct UnpackResult {
  // Not empty: the archive is not the manifest's (why); nothing was parsed.
  std::string not_manifest;
  // Up to the first that succeeded.
  std::vector<UnpackAttempt> attempts;
  // What the last attempt wrote, not yet renamed into place.
  PreparedFiles prepared;
  // Another archive in flight writes one of its targets: nothing was kept,
  // the archive is to be unpacked at its turn.
  bool conflict = false;
};

// Runs JOB: the manifest check, then the unpack attempts into PREPARED's
// files (AT_ONCE: each entry renamed at once, PREPARED unused).
UnpackResult RunUnpackJob(const UnpackJob& job, PreparedFiles prepared, bool at_once);

class UnpackPool {
 public:
  // A job and, once done, its result.
  struct Task {
    UnpackJob job;
    UnpackResult result;
    bool done = false;
  };

  // WORKERS threads; none: Submit runs each job on the caller's thread.
  explicit UnpackPool(int workers);
  // Lets the jobs being run finish; the others are not run. Their tasks must
  // outlive the pool.
  ~UnpackPool();
  // The same, before the pool goes; nothing can be submitted after.
  void Stop();
  UnpackPool(const UnpackPool&) = delete;
  UnpackPool& operator=(const UnpackPool&) = delete;

  // TASK is run by the next free worker, after those submitted before it.
  void Submit(Task& task);
  bool Done(const Task& task);
  // Waits until TASK is done.
  void Wait(const Task& task);
  // Gives up the targets TASK's result claimed.
  void Release(const Task& task);

  // The threads a pool for N jobs gets: N, at most the cores this process may
  // run on; none for one job.
  static int WorkersFor(int jobs);

 private:
  void Work();
  void Run(Task& task);
  bool Claim(const std::string& folded, std::size_t index);
  void ReleaseLocked(const PreparedFiles& prepared, std::size_t index);

  std::mutex lock_;
  std::condition_variable work_;  // a task was submitted, or the pool stops
  std::condition_variable done_;  // a task is done
  std::deque<Task*> pending_;
  bool stopping_ = false;
  std::unordered_map<std::string, std::size_t> claims_;  // folded target -> job index
  std::vector<std::thread> threads_;
};
