// quorvanel-mkpatch: builds a patch-server tree from a client folder.
//
// This file checks the folders the run works on, runs the plan, writes the
// tree beside its place and puts it there, and reports. Formats and rules
// live in the files the includes name.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"
#include "quorvanel_version.h"
#include "tools/mkpatch/archive_choice.h"
#include "tools/mkpatch/interrupt.h"
#include "tools/mkpatch/kept_trees.h"
#include "tools/mkpatch/manifest_plan.h"
#include "tools/mkpatch/options.h"
#include "tools/mkpatch/plan.h"
#include "tools/mkpatch/previous_tree.h"
#include "tools/mkpatch/staging.h"
#include "tools/mkpatch/tree_writer.h"

namespace fs = std::filesystem;
using namespace mkpatch;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kMaxProblemsShown = 50;

// Returns the exit code so that callers can print and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "quorvanel-mkpatch: %s\n", message.c_str());
  return kExitFailed;
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  // Compares whole path parts: "/srv/client" is within "/srv", but "/srv/client2" is not within
  // "/srv/client". Equal paths count as within. Both paths must be resolved beforehand, since
  // links and ".." are not followed here.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be read counts as not empty, so it is not mistaken for a free place.
  return fs::is_empty(folder, ec) && !ec;
}

int refuse(const std::vector<std::string>& problems) {
  for (std::size_t i = 0; i < problems.size() && i < kMaxProblemsShown; ++i) {
    std::fprintf(stderr, "quorvanel-mkpatch: %s\n", problems[i].c_str());
  }
  // With 53 problems, 50 are printed, then "and 3 more", and the closing line still gives the full
  // 53.
  if (problems.size() > kMaxProblemsShown) {
    std::fprintf(stderr, "quorvanel-mkpatch: ... and %zu more\n", problems.size() - kMaxProblemsShown);
  }
  return fail("refused: " + std::to_string(problems.size()) + " problem(s), nothing written");
}

// The folders a run works on, resolved and checked against each other.
struct Folders {
  fs::path client;
  fs::path out;
  fs::path previous;  // empty when none was given
};

bool resolve_folders(const Settings& s, Folders& f, std::string& error) {
  std::error_code ec;
  f.client = fs::canonical(s.client, ec);
  // The last test keeps the error of a failed status call instead of replacing it with "not a
  // directory".
  if (!ec && !fs::is_directory(f.client, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    error = "the client folder " + s.client.string() + " cannot be opened: " + ec.message();
    return false;
  }
  fs::path out = fs::absolute(s.out).lexically_normal();
  // "out/" has an empty file name, and its parent path would be "out" itself rather than the
  // folder that holds it.
  if (out.filename().empty()) out = out.parent_path();
  f.out = fs::weakly_canonical(out, ec);
  // If the path cannot be resolved, the unresolved one still supplies a parent for the message. A
  // plain "not found" passes the next test and gets the clearer text below.
  const fs::path parent = ec ? out.parent_path() : f.out.parent_path();
  const fs::file_status parent_status = ec ? fs::file_status() : fs::status(parent, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = "the folder " + parent.string() + " for the tree cannot be used: " + ec.message();
    return false;
  }
  if (!fs::exists(parent_status)) {
    error = "the folder " + parent.string() + " for the tree does not exist";
    return false;
  }
  if (!fs::is_directory(parent_status)) {
    error = parent.string() + " is a file, not a folder: the tree cannot be made in it";
    return false;
  }
  // The link itself is looked at, so a dangling link at this place is refused too.
  if (fs::exists(fs::symlink_status(f.out)) && !fs::is_directory(fs::symlink_status(f.out))) {
    error = f.out.string() + " exists and is not a folder";
    return false;
  }
  // The tree takes the place of whatever is at this path, so it must not be the client folder or
  // stand above it. A tree inside the client folder passes this test.
  if (is_within(f.client, f.out)) {
    error = "the tree " + f.out.string() + " would replace the client folder or a folder holding it";
    return false;
  }
  if (!s.previous.empty()) {
    f.previous = fs::canonical(s.previous, ec);
    if (ec) {
      error = "the previous tree " + s.previous.string() + " cannot be opened";
      return false;
    }
  }
  return true;
}

// The earlier tree to reuse archives from, if any. False when the run must
// stop: an explicit --previous that cannot be read, or an old folder at
// --out that is not a tree (replacing it would destroy someone's files).
bool load_previous(const Settings& s, const Folders& f, PreviousTree& previous, bool& have,
                   std::string& error) {
  have = false;
  // An empty folder is treated like a missing one: there is nothing in it to lose or reuse.
  const bool old_tree = fs::exists(f.out) && !is_empty_folder(f.out);
  const fs::path version =
      (s.version_folder.empty() ? f.out : f.out / s.version_folder) / patch_format::kVersionFile;
  if (old_tree && !fs::is_regular_file(version)) {
    error = f.out.string() + " exists and is not a patch tree (no " + version.string() +
            "); remove it or choose another --out";
    return false;
  }
  if (s.full) {
    // Nothing is reused, but the old tree still decides the times of files
    // published again (archive_choice.h) and the version warning.
    std::string ignored;
    // A tree that fails to load just leaves have false; a full run goes on without it.
    have = old_tree && previous.load(f.out, s.version_folder, ignored);
    return true;
  }
  // A tree given explicitly takes precedence over the one at --out, and failing to read it ends
  // the run instead of quietly archiving everything.
  if (!f.previous.empty()) {
    if (!previous.load(f.previous, s.version_folder, error)) {
      error = "--previous: " + error;
      return false;
    }
    have = true;
    return true;
  }
  if (!old_tree) return true;
  std::string why;
  // Reuse from the old tree merely saves work here, so a tree that does not load costs a warning
  // and not the run.
  if (previous.load(f.out, s.version_folder, why)) {
    have = true;
  } else {
    std::fprintf(stderr, "quorvanel-mkpatch: warning: %s; every file is archived again\n", why.c_str());
  }
  return true;
}

// Every file archived again with why (verbose), else how many were moved a
// minute, which an operator should know of.
void report_choices(const PatchPlan& plan, const ArchiveChoices& choices, bool verbose, const char* verb) {
  if (verbose) {
    for (const PlannedFile& file : plan.files) {
      // An empty earlier_archive marks a file whose archive is not taken from an earlier tree.
      if (file.earlier_archive.empty()) {
        std::printf("quorvanel-mkpatch: %s %s\n", verb, choice_text(file).c_str());
      }
    }
    return;
  }
  if (choices.moved == 0) return;
  std::printf(
      "quorvanel-mkpatch: %zu changed files have the size and patch minute they had in the previous "
      "tree: published a minute later, so that launchers fetch them (--verbose names them)\n",
      choices.moved);
}

// With content names the file list is named after the tree's serial.
bool name_file_list(Settings& s, const ManifestPlan& manifest, std::string& error) {
  if (s.naming != Naming::content) return true;
  // A file list "files" with serial 12 becomes "files.12", and its zipped form must still be
  // shorter than kTextSize.
  s.version.file_list += "." + std::to_string(manifest.serial);
  if (s.version.file_list.size() + std::string_view(patch_format::kListArchiveExtension).size() >=
      patch_format::kTextSize) {
    error = "--file-list is too long to take the serial: \"" + s.version.file_list + "\"";
    return false;
  }
  return true;
}

// Runs in two halves. Up to the dry run report it resolves folders, plans and checks, so every
// refusal there comes before the staging folder exists. After it the tree is built in staging and
// committed as the last step. The settings come by value because the file list name is changed on
// the way.
int run(Settings s) {
  Folders f;
  std::string error;
  if (!resolve_folders(s, f, error)) return fail(error);

  ManifestPlan manifest;
  // The serial must be known first, since it becomes part of the file list name that plan_patch
  // takes from the settings. The second call runs only if the first succeeded.
  if (!plan_manifest(s, f.out, f.previous, std::time(nullptr), manifest, error) ||
      !name_file_list(s, manifest, error)) {
    return fail(error);
  }

  // The output, the previous tree and the staging folder can lie inside the client folder, so the
  // plan is told where they are and how the staging name begins.
  OwnOutput own;
  own.folders = {f.out};
  if (!f.previous.empty()) own.folders.push_back(f.previous);
  own.temp_parent = f.out.parent_path();
  own.temp_prefix = StagingTree::temp_prefix(f.out);

  PatchPlan plan = plan_patch(s, f.client, own);
  // Added only when nothing else went wrong, so that it does not pile onto a problem that already
  // explains the missing files.
  if (plan.files.empty() && plan.problems.empty()) {
    plan.problems.push_back("the client folder " + f.client.string() +
                            " holds no files; the launcher refuses an empty file list");
  }
  // Warnings are printed before a refusal, so one run shows both.
  for (const auto& w : plan.warnings) std::fprintf(stderr, "quorvanel-mkpatch: warning: %s\n", w.c_str());
  if (!plan.problems.empty()) return refuse(plan.problems);

  PreviousTree previous;
  bool have_previous = false;
  if (!load_previous(s, f, previous, have_previous, error)) return fail(error);
  ArchiveChoices choices;
  // A loaded tree is passed on even in a full run; the separate flag turns off the reuse of its
  // archives.
  if (!choose_archives(plan, have_previous ? &previous : nullptr, !s.full, s.naming == Naming::content,
                       choices, error)) {
    return fail(error);
  }
  // A version that differs only in letter case counts as the same one. This is a warning and does
  // not stop the run.
  if (have_previous && choices.changed > 0 &&
      platform::ascii_case::EqualNoCase(previous.version(), s.version.version)) {
    std::fprintf(stderr,
                 "quorvanel-mkpatch: warning: %zu files changed but the version is still \"%s\": launchers "
                 "that installed the previous tree find themselves current and fetch nothing; give a new "
                 "--version\n",
                 choices.changed, s.version.version.c_str());
  }
  KeptTrees kept;
  // Done before the dry run report, so a dry run also finds a kept tree that cannot be read, and
  // can give the real counts.
  if (!plan_kept_trees(f.out, *plan.layout, s, kept, error)) return fail(error + "; nothing written");
  if (s.dry_run) {
    report_choices(plan, choices, s.verbose, "would archive");
    std::string trees;
    if (s.naming == Naming::content) {
      trees = "; " + std::to_string(kept.lists.size()) + " earlier trees would stay, " +
              std::to_string(kept.dropped) + " pruned";
    }
    std::printf(
        "quorvanel-mkpatch: dry run: %zu files: %zu archives to write, %zu to reuse; %zu delete list "
        "entries%s; nothing written\n",
        plan.files.size(), choices.to_write, choices.to_reuse, plan.delete_entries.size(), trees.c_str());
    return kExitDone;
  }

  // Installed just before the staging folder is made. Until then a signal ends the program in the
  // default way, with nothing to clean up.
  catch_interrupts();
  StagingTree staging;
  WriteCounts counts;
  const std::string record = s.naming == Naming::content ? tree_record_text(kept, *plan.layout) : "";
  // The order matters and the first failure skips the rest. Kept files go in while staging is
  // still new, the new tree is written over that base, and the commit comes last, so an incomplete
  // tree is not put in place.
  if (!staging.create(f.out, error) || !carry_kept_files(f.out, staging.path(), kept, error) ||
      !write_tree(staging.path(), plan, s.version, manifest, have_previous ? &previous : nullptr, !s.quiet,
                  record, counts, error) ||
      !staging.commit(error)) {
    return fail(error + "; nothing written");
  }

  // Reported after the commit, so a failed run does not claim to have archived anything.
  report_choices(plan, choices, s.verbose, "archived");
  // These counts come from the writing itself, while the dry run prints the planned ones.
  std::printf("quorvanel-mkpatch: %zu files: %zu archives written, %zu reused, %llu bytes of archives; "
              "%zu delete list entries\n",
              plan.files.size(), counts.written, counts.reused,
              static_cast<unsigned long long>(counts.archive_bytes), plan.delete_entries.size());
  std::printf("quorvanel-mkpatch: tree %s: version file %s, file list %s\n", f.out.c_str(),
              plan.layout->version_file().c_str(), plan.layout->list_archive().c_str());
  if (s.naming == Naming::content) {
    std::printf("quorvanel-mkpatch: %zu earlier trees kept beside it (%s), %zu pruned\n", kept.lists.size(),
                plan.layout->tree_record().c_str(), kept.dropped);
  }
  std::printf("quorvanel-mkpatch: %s\n", manifest_summary(plan.layout->manifest(), manifest).c_str());
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> errors;
  switch (parse_command_line(argc, argv, settings, errors)) {
    case ParseResult::help:
      std::fputs(help_text().c_str(), stdout);
      return kExitDone;
    case ParseResult::program_version:
      std::puts("quorvanel-mkpatch " QUORVANEL_VERSION);
      return kExitDone;
    case ParseResult::bad_usage:
      // All usage errors are shown at once, and the exit code 2 lets scripts tell them from a
      // failed run, which gives 1.
      for (const auto& e : errors) std::fprintf(stderr, "quorvanel-mkpatch: %s\n", e.c_str());
      std::fputs("Try 'quorvanel-mkpatch --help'.\n", stderr);
      return kExitUsage;
    case ParseResult::ok:
      break;
  }
  return run(settings);
}
