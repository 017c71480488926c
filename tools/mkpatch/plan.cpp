/*
 * Turns a scan of the client folder into a plan held in memory: a list line and an archive path
 * for each accepted file, with objections collected as text instead of stopping at the first. The
 * layout built from the scan names the archives, and the delete list is compared with the files
 * that came through. Later steps read what earlier ones left in the plan, so their order matters.
 */
#include "tools/mkpatch/plan.h"

#include <algorithm>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"
#include "tools/mkpatch/delete_list.h"
#include "tools/mkpatch/patch_time.h"

namespace mkpatch {

namespace ascii_case = platform::ascii_case;

namespace {

// The launcher ends its run after fetching this file and starts again, so
// it goes first: the new one then fetches everything else.
bool is_splash(const std::string& path) { return ascii_case::ToLower(path) == "splash.exe"; }

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves accepted files out of `scan`, so their entries there are not to be read afterwards. A
// refused file adds a problem and stays out of `plan.files`, while the loop goes on to the next.
void plan_files(ClientScan& scan, PatchPlan& plan) {
  for (auto& file : scan.files) {
    const PatchTime time = to_patch_time(file.mtime);
    if (!fits_zip_entry(time)) {
      plan.problems.push_back("\"" + file.path + "\" was last written at " + list_time_text(time) +
                              " patch time; a zip entry holds only times from 1980 to 2107");
      continue;
    }
    PlannedFile planned;
    planned.entry.name = "./" + file.path;
    planned.entry.time = list_time_text(time);
    planned.entry.size = file.size;
    planned.entry_name = base_name(file.path);
    planned.published_mtime = file.mtime;

    std::string archive, why;
    if (!plan.layout->assign_archive(file.path, archive, why)) {
      plan.problems.push_back(why);
      continue;
    }
    planned.entry.archive = "./" + archive;
    // Checked only once the archive path is set, because the list line carries that path.
    if (why = line_problem(planned.entry); !why.empty()) {
      plan.problems.push_back("\"" + file.path + "\": " + why);
      continue;
    }
    planned.file = std::move(file);
    plan.files.push_back(std::move(planned));
  }
  // Stable, so the other files keep the scan's order. The whole path is compared: "Splash.EXE"
  // moves to the front, "bin/splash.exe" does not.
  std::stable_partition(plan.files.begin(), plan.files.end(),
                        [](const PlannedFile& f) { return is_splash(f.file.path); });
}

void plan_delete_list(const Settings& settings, PatchPlan& plan) {
  if (settings.delete_list.empty()) return;
  if (!read_delete_list(settings.delete_list, plan.delete_entries, plan.problems)) {
    plan.problems.push_back("cannot read the delete list " + settings.delete_list.string());
    return;
  }
  // Needs plan_files to have run. A match only warns: both the entry and the file stay in the
  // plan.
  for (const auto& entry : plan.delete_entries) {
    for (const auto& f : plan.files) {
      if (deletes_file(entry, f.file.path)) {
        plan.warnings.push_back("delete list entry \"" + entry + "\" removes the published file \"" +
                                f.file.path + "\": players fetch it again on every update");
      }
    }
  }
}

}  // namespace

std::string line_problem(const ListEntry& entry) {
  // The longer of the two forms decides, and a line of exactly the limit passes.
  const std::size_t longest = std::max(server_line(entry).size(), local_line(entry).size());
  if (longest <= patch_format::kMaxTextLength) return {};
  return "its file list line would be " + std::to_string(longest) +
         " characters with the line feed; the launcher reads at most " +
         std::to_string(patch_format::kMaxTextLength);
}

PatchPlan plan_patch(const Settings& settings, const std::filesystem::path& client,
                     const OwnOutput& own) {
  PatchPlan plan;
  ClientScan scan = scan_client(client, own);
  // Assigned, not appended, so this must come before the layout and the checks below add their own
  // problems.
  plan.problems = std::move(scan.problems);
  LayoutFolders folders{settings.version_folder, settings.patch_folder, settings.version.file_list,
                        settings.naming == Naming::content};
  plan.layout = std::make_unique<TreeLayout>(folders, scan, plan.problems);
  plan_files(scan, plan);
  plan_delete_list(settings, plan);
  return plan;
}

}  // namespace mkpatch
