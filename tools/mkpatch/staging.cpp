#include "tools/mkpatch/staging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace mkpatch {

StagingTree::~StagingTree() {
  if (staging_.empty()) return;
  std::error_code ec;
  fs::remove_all(staging_, ec);
}

std::string StagingTree::temp_prefix(const fs::path& tree) {
  return "." + tree.filename().string() + ".mkpatch-";
}

bool StagingTree::create(const fs::path& tree, std::string& error) {
  tree_ = tree;
  std::string pattern = (tree.parent_path() / (temp_prefix(tree) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    error = "cannot create a folder beside " + tree.string() + ": " + std::strerror(errno);
    return false;
  }
  staging_ = name.data();
  // mkdtemp makes the folder private; a web server must be able to read it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(staging_.c_str(), 0777 & ~mask);
  return true;
}

bool StagingTree::commit(std::string& error) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(tree_, ec))) {
    if (::rename(staging_.c_str(), tree_.c_str()) != 0) {
      error = "cannot move the new tree to " + tree_.string() + ": " + std::strerror(errno);
      return false;
    }
    staging_.clear();
    return true;
  }
  if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, tree_.c_str(), RENAME_EXCHANGE) != 0) {
    // No exchange on this file system: move the old tree aside first.
    const fs::path aside = staging_.string() + ".old";
    if (::rename(tree_.c_str(), aside.c_str()) != 0 || ::rename(staging_.c_str(), tree_.c_str()) != 0) {
      error = "cannot replace " + tree_.string() + ": " + std::strerror(errno);
      ::rename(aside.c_str(), tree_.c_str());
      return false;
    }
    fs::remove_all(aside, ec);
    staging_.clear();
    return true;
  }
  // The staging path now holds the old tree; the destructor removes it.
  return true;
}

}  // namespace mkpatch
