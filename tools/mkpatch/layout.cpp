#include "tools/mkpatch/layout.h"

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"

namespace mkpatch {

namespace ascii_case = platform::ascii_case;

namespace {

constexpr int kMaxArchiveSuffix = 99;

}  // namespace

TreeLayout::TreeLayout(const LayoutFolders& folders, const ClientScan& client,
                       std::vector<std::string>& problems)
    : folders_(folders) {
  // The launcher matches names without regard to letter case: two names
  // that differ only in case are one file to it.
  std::map<std::string, std::string> seen;
  auto claim_client = [&](const std::string& path) {
    const auto [it, fresh] = seen.emplace(ascii_case::ToLower(path), path);
    if (!fresh) {
      problems.push_back("\"" + it->second + "\" and \"" + path +
                         "\" differ only in letter case; the launcher takes them for one file");
    }
    client_.insert(ascii_case::ToLower(path));
  };
  for (const auto& folder : client.folders) claim_client(folder);
  for (const auto& file : client.files) claim_client(file.path);

  // Files the launcher writes into its folder during a run and deletes after it.
  const std::string manifest_name = ManifestName(folders_.file_list);
  const std::string own_files[] = {patch_format::kVersionFile,
                                   patch_format::kDeleteList,
                                   patch_format::kLocalList,
                                   folders_.file_list,
                                   folders_.file_list + patch_format::kListArchiveExtension,
                                   manifest_name,
                                   manifest_name + std::string(kSignatureSuffix)};
  for (const auto& name : own_files) {
    if (const auto it = seen.find(ascii_case::ToLower(name)); it != seen.end()) {
      problems.push_back("\"" + it->second +
                         "\" at the top of the client folder is a name the launcher uses for its "
                         "own temporary files and deletes after every update");
    }
    client_.insert(ascii_case::ToLower(name));
  }

  for (const auto& fixed :
       {version_file(), delete_list(), list_archive(), index_page(), manifest(), manifest_signature()}) {
    if (check_tree_path(fixed) != Claim::free) {
      problems.push_back("the version address and the patch address place \"" + fixed +
                         "\" twice in the tree; give them different folders");
    }
    add_tree_path(fixed);
  }
}

TreeLayout::Claim TreeLayout::check_tree_path(const std::string& path) const {
  const std::string folded = ascii_case::ToLower(path);
  for (auto slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
    const auto it = tree_.find(folded.substr(0, slash));
    if (it != tree_.end() && it->second == Kind::file) return Claim::blocked;
  }
  return tree_.contains(folded) ? Claim::taken : Claim::free;
}

void TreeLayout::add_tree_path(const std::string& path) {
  const std::string folded = ascii_case::ToLower(path);
  for (auto slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
    tree_.emplace(folded.substr(0, slash), Kind::folder);
  }
  tree_[folded] = Kind::file;
}

bool TreeLayout::assign_archive(const std::string& file_path, std::string& archive,
                                std::string& problem) {
  for (int n = 0; n <= kMaxArchiveSuffix; ++n) {
    const std::string candidate = file_path + (n == 0 ? "" : "." + std::to_string(n)) + ".zip";
    // The launcher keeps a download it has begun beside the archive's path.
    if (client_.contains(ascii_case::ToLower(candidate)) ||
        client_.contains(ascii_case::ToLower(candidate + patch_format::kPartialSuffix)) ||
        client_.contains(ascii_case::ToLower(candidate + patch_format::kGuardSuffix))) {
      continue;
    }
    const Claim claim = check_tree_path(in_patch_folder(candidate));
    if (claim == Claim::taken) continue;
    if (claim == Claim::blocked) {
      problem = "\"" + file_path + "\" would need an archive inside \"" +
                in_patch_folder(candidate) + "\", where the tree has a file of its own";
      return false;
    }
    client_.insert(ascii_case::ToLower(candidate));
    add_tree_path(in_patch_folder(candidate));
    archive = candidate;
    return true;
  }
  problem = "\"" + file_path + "\" has no free archive name";
  return false;
}

}  // namespace mkpatch
