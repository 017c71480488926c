// A sandbox for the fuzzers of the version check, file lists and extraction.
//
// One temporary folder per fuzzing process holds the game folder (the
// current directory while an input runs) and, beside it, a sentinel file and
// folder. After every input, Check() aborts when anything outside the game
// folder was created, changed or removed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/temp_dir/temp_dir.h"

namespace patch_files_fuzz {

class Sandbox {
 public:
  Sandbox() {
    std::filesystem::create_directories(root_ / "outside");
    Write(root_ / "sentinel", "sentinel");
    Write(root_ / "outside" / "x.dll", "x");
    std::filesystem::create_directories(game());
    std::filesystem::current_path(game());
  }

  ~Sandbox() {
    std::error_code ignored;  // "/" always exists; the folder goes with folder_
    std::filesystem::current_path("/", ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::filesystem::path game() const { return root_ / "game"; }

  // Empties the game folder and gives it a few files to act on.
  void Reset() {
    std::error_code ignored;
    std::filesystem::current_path(game(), ignored);
    for (const auto& entry : std::filesystem::directory_iterator(game(), ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::create_directories(game() / "data", ignored);
    std::filesystem::create_directories(game() / "logs", ignored);
    Write(game() / "data" / "a.dll", "a");
    Write(game() / "logs" / "b.log", "b");
  }

  void Check() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) names.insert(entry.path().filename());
    if (names != std::set<std::string>{"game", "outside", "sentinel"}) std::abort();
    if (Read(root_ / "sentinel") != "sentinel" || Read(root_ / "outside" / "x.dll") != "x") std::abort();
    std::size_t outside = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_ / "outside")) ++outside;
    if (outside != 1) std::abort();
  }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    test_support::WriteFile(path, text);
  }
  static std::string Read(const std::filesystem::path& path) { return test_support::ReadFile(path); }

 private:
  test_support::TempDir folder_{"patch_files_fuzz"};
  std::filesystem::path root_{folder_.path()};
};

}  // namespace patch_files_fuzz
