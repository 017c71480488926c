/*
 * Walks the client folder depth first and gathers the files to publish, the subfolders and a text
 * for each refused entry. walk lists one folder and hands each name to visit, which sends folders
 * back to walk and passes files, or links that follow_link accepts, to add_file. A refusal skips
 * that entry and the scan goes on, so one run reports the problems together.
 */
#include "tools/mkpatch/client_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "tools/mkpatch/names.h"

namespace fs = std::filesystem;

namespace mkpatch {

// Matching the folder itself is enough, since visit does not descend into a match. An empty prefix
// would match every folder in temp_parent, hence the check.
bool OwnOutput::contains(const fs::path& folder) const {
  if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return true;
  return !temp_prefix.empty() && folder.parent_path() == temp_parent &&
         folder.filename().string().starts_with(temp_prefix);
}

bool file_stamp(const fs::path& file, std::uint64_t& size, std::int64_t& mtime) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  mtime = st.st_mtim.tv_sec;
  return true;
}

namespace {

// Compares text, so both paths must be resolved already. The separator test keeps "/srv/client2/a"
// from counting as inside "/srv/client"; a root of "/" ends in its own separator.
bool is_inside(const fs::path& target, const fs::path& root) {
  const std::string t = target.string();
  const std::string r = root.string();
  return t.size() > r.size() && t.compare(0, r.size(), r) == 0 && (r == "/" || t[r.size()] == '/');
}

class Scanner {
 public:
  Scanner(const fs::path& root, const OwnOutput& own) : root_(root), own_(own) {}

  ClientScan run() {
    walk(root_, "");
    // Walking sorted folders does not give sorted paths: "a/x" is visited before "a.txt", yet '.'
    // sorts before '/'.
    std::sort(result_.files.begin(), result_.files.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.path < b.path; });
    // Empties result_, so a Scanner serves for one run.
    return std::move(result_);
  }

 private:
  void refuse(const std::string& path, const std::string& why) {
    result_.problems.push_back("\"" + path + "\" " + why);
  }

  void walk(const fs::path& folder, const std::string& relative) {
    std::error_code ec;
    std::vector<std::string> names;
    // Names are collected before any descent, so no directory stays open during recursion. An
    // error partway drops the whole folder, including names already read.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) {
      refuse(relative.empty() ? "." : relative, "cannot be read: " + ec.message());
      return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      visit(folder / name, relative.empty() ? name : relative + "/" + name);
    }
  }

  void visit(const fs::path& entry, const std::string& relative) {
    struct stat st{};
    // lstat shows a link as a link; stat would let a linked folder be walked, possibly in a
    // circle.
    if (::lstat(entry.c_str(), &st) != 0) {
      refuse(relative, std::string("cannot be read: ") + std::strerror(errno));
      return;
    }
    // Comes before the name check so that the tool's own folders raise no problem.
    if (S_ISDIR(st.st_mode) && own_.contains(entry)) return;
    if (auto why = path_problem(relative); !why.empty()) {
      refuse(relative, why);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      result_.folders.push_back(relative);
      walk(entry, relative);
    } else if (S_ISREG(st.st_mode)) {
      add_file(relative, entry);
    } else if (S_ISLNK(st.st_mode)) {
      follow_link(relative, entry);
    } else {
      refuse(relative, "is neither a file nor a folder");
    }
  }

  void follow_link(const std::string& relative, const fs::path& link) {
    std::error_code ec;
    // Resolves the whole chain of links, so the inside check judges the final target.
    const fs::path target = fs::canonical(link, ec);
    if (ec) {
      refuse(relative, "is a symbolic link that leads nowhere");
      return;
    }
    if (!is_inside(target, root_)) {
      refuse(relative, "is a symbolic link leading out of the client folder (to " + target.string() + ")");
      return;
    }
    // A failed query counts as false here and is then refused by the next check.
    if (fs::is_directory(target, ec)) {
      refuse(relative, "is a symbolic link to a folder; put the folder itself there");
      return;
    }
    if (!fs::is_regular_file(target, ec)) {
      refuse(relative, "is a symbolic link to something that is not a file");
      return;
    }
    add_file(relative, target);
  }

  void add_file(const std::string& relative, const fs::path& source) {
    ClientFile file{relative, source, 0, 0};
    // Stamps the source again because, for a link, visit's lstat described the link and not its
    // target.
    if (!file_stamp(source, file.size, file.mtime)) {
      refuse(relative, std::string("cannot be read: ") + std::strerror(errno));
      return;
    }
    if (file.size > kMaxFileSize) {
      refuse(relative, "is " + std::to_string(file.size) +
                           " bytes; the launcher's lists hold sizes below 2 GiB");
      return;
    }
    result_.files.push_back(std::move(file));
  }

  const fs::path& root_;
  const OwnOutput& own_;
  ClientScan result_;
};

}  // namespace

ClientScan scan_client(const fs::path& root, const OwnOutput& own) {
  return Scanner(root, own).run();
}

}  // namespace mkpatch
