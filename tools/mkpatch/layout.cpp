/*
 * Hands out archive names that collide neither with the client's files nor with other paths of the
 * tree. The constructor first claims the client names, the launcher's own file names and the
 * tree's fixed files, and reports clashes among them as problems. Each later archive is tested
 * against both collections and then added to them, so the result depends on the order of the
 * calls. Names are folded to lower case before they are stored or compared. With content names a
 * placeholder is claimed first and its hash digits are filled in later.
 */
#include "tools/mkpatch/layout.h"

#include <algorithm>
#include <string_view>

#include "launcher/patch/patch_format.h"
#include "platform/ascii_case/ascii_case.h"

namespace mkpatch {

namespace ascii_case = platform::ascii_case;

namespace {

constexpr int kMaxArchiveSuffix = 99;
constexpr char kPlaceholderDigit = 'x';  // not a hex digit: no content name equals a placeholder
constexpr std::string_view kZip = ".zip";

bool is_hex_digits(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// The placeholder must end in 16 digits and ".zip", or the subtraction wraps around. For
// "a.dat.xxxxxxxxxxxxxxxx.zip", 26 characters long, digits is 26 - 4 - 16 = 6, which keeps
// "a.dat.".
std::string content_archive_path(const std::string& placeholder, const Sha256Digest& archive_sha256) {
  const std::size_t digits = placeholder.size() - kZip.size() - kContentHashDigits;
  return placeholder.substr(0, digits) + Sha256Hex(archive_sha256).substr(0, kContentHashDigits) +
         std::string(kZip);
}

TreeLayout::TreeLayout(const LayoutFolders& folders, const ClientScan& client,
                       std::vector<std::string>& problems)
    : folders_(folders) {
  // The launcher matches names without regard to letter case: two names
  // that differ only in case are one file to it.
  std::map<std::string, std::string> seen;
  // The map keeps the first spelling under the folded name, so a message can show both spellings.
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
    // These names are claimed even when the client has no such file, so that no archive is given
    // one of them.
    client_.insert(ascii_case::ToLower(name));
  }

  // Each path is tested before it is added, so the second of two equal paths is the one reported.
  // All of them are claimed before the first archive is assigned.
  for (const auto& fixed : {version_file(), delete_list(), list_archive(), index_page(), manifest(),
                            manifest_signature(), tree_record()}) {
    if (check_tree_path(fixed) != Claim::free) {
      problems.push_back("the version address and the patch address place \"" + fixed +
                         "\" twice in the tree; give them different folders");
    }
    add_tree_path(fixed);
  }
}

TreeLayout::Claim TreeLayout::check_tree_path(const std::string& path) const {
  const std::string folded = ascii_case::ToLower(path);
  // Looks up each parent folder: for "a/b/c.zip" these are "a" and "a/b". A file at one of them
  // means that nothing can be created below it.
  for (auto slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
    const auto it = tree_.find(folded.substr(0, slash));
    if (it != tree_.end() && it->second == Kind::file) return Claim::blocked;
  }
  return tree_.contains(folded) ? Claim::taken : Claim::free;
}

void TreeLayout::add_tree_path(const std::string& path) {
  const std::string folded = ascii_case::ToLower(path);
  for (auto slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
    // emplace leaves an existing entry alone, so a path already known as a file does not turn into
    // a folder.
    tree_.emplace(folded.substr(0, slash), Kind::folder);
  }
  tree_[folded] = Kind::file;
}

bool TreeLayout::clashes_with_client(const std::string& candidate) const {
  // The launcher keeps a download it has begun beside the archive's path.
  const auto clashes = [](std::string_view name, std::string_view archive) {
    return name == archive || name == std::string(archive) + patch_format::kPartialSuffix ||
           name == std::string(archive) + patch_format::kGuardSuffix;
  };
  const std::string folded = ascii_case::ToLower(candidate);
  // A fixed name is complete at this point, so three lookups settle it.
  if (!folders_.content_names) {
    return client_.contains(folded) || client_.contains(folded + patch_format::kPartialSuffix) ||
           client_.contains(folded + patch_format::kGuardSuffix);
  }
  // "stem.xxxxxxxxxxxxxxxx.zip": every client name "stem." + 16 hex + ".zip..." clashes.
  const std::size_t stem = folded.size() - kZip.size() - kContentHashDigits;
  const std::string prefix = folded.substr(0, stem);
  // The set is sorted, so all names with this prefix stand next to each other from lower_bound on.
  for (auto it = client_.lower_bound(prefix); it != client_.end() && it->starts_with(prefix); ++it) {
    const std::string_view rest = std::string_view(*it).substr(stem);
    if (rest.size() < kContentHashDigits + kZip.size() ||
        !is_hex_digits(rest.substr(0, kContentHashDigits))) {
      continue;
    }
    // The hash is not known yet, so the client name's own 16 digits are taken as the possible
    // hash. A client file "a.dat.0123456789abcdef.zip" thus rules out "a.dat." as a stem, although
    // a real match would be rare. Placeholders of other archives fail the hex test and are left to
    // the tree check.
    const std::string archive = prefix + std::string(rest.substr(0, kContentHashDigits)) + std::string(kZip);
    if (clashes(*it, archive)) return true;
  }
  return false;
}

bool TreeLayout::assign_archive(const std::string& file_path, std::string& archive,
                                std::string& problem) {
  const std::string hash_part =
      folders_.content_names ? "." + std::string(kContentHashDigits, kPlaceholderDigit) : "";
  for (int n = 0; n <= kMaxArchiveSuffix; ++n) {
    // With fixed names, a client holding both "a" and "a.zip" gets "a.1.zip" for "a", because
    // "a.zip" is already a client name.
    const std::string candidate = file_path + (n == 0 ? "" : "." + std::to_string(n)) + hash_part + ".zip";
    if (clashes_with_client(candidate)) continue;
    const Claim claim = check_tree_path(in_patch_folder(candidate));
    if (claim == Claim::taken) continue;
    // Trying further numbers would not help: they change the last part of the path, while the file
    // in the way sits at one of its parents.
    if (claim == Claim::blocked) {
      problem = "\"" + file_path + "\" would need an archive inside \"" +
                in_patch_folder(candidate) + "\", where the tree has a file of its own";
      return false;
    }
    // Both collections learn the name, so a later call can neither reuse it nor place something
    // below it.
    client_.insert(ascii_case::ToLower(candidate));
    add_tree_path(in_patch_folder(candidate));
    archive = candidate;
    return true;
  }
  problem = "\"" + file_path + "\" has no free archive name";
  return false;
}

}  // namespace mkpatch
