// Case-insensitive path resolution, as Windows file systems behave.
//
// Each component is looked up in the folder reached so far: a component that
// exists exactly as written is taken as it is (one lstat, no folder scan);
// otherwise the folder's entries are compared ignoring ASCII case. When
// several entries differ from the component only in case, the one that sorts
// first byte-wise is taken, so the choice does not depend on directory order.
// From the first component that matches nothing on, the rest is kept as
// written: that is the part a caller is about to create.
//
// Most paths exist as written, or all but their last component does (a file
// about to be created in a known folder). So the whole path is tried first,
// then ever shorter leading parts: where one exists as written, every
// component of it would be taken as written too, and the component by
// component walk starts after it rather than at the root. A path below the
// game folder thus costs an lstat or two, not one per component from "/".
//
// A name about to be created is still looked for in its folder in every
// letter case, which means reading the whole folder; in a folder that the
// running update made (see FolderMemory) the memory of the names given out
// there answers instead.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/ascii_case/ascii_case.h"
#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator<(const FolderId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// Names equal but for ASCII case hash and compare alike.
struct FoldedHash {
  std::size_t operator()(const std::string& name) const {
    std::size_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : name) {
      hash = (hash ^ static_cast<unsigned char>(ascii_case::ToLower(c))) * 1099511628211ULL;
    }
    return hash;
  }
};
struct FoldedEqual {
  bool operator()(const std::string& a, const std::string& b) const { return ascii_case::EqualNoCase(a, b); }
};

// The names given out for creation in one folder, one spelling of each name
// (the one given out last): a run that writes 50,000 files keeps one string
// per file, not a folded copy beside it.
using GivenNames = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

// NAMES with NAME as the spelling of its name.
void give_out(GivenNames& names, const std::string& name) {
  const auto [at, inserted] = names.insert(name);
  if (inserted || *at == name) return;
  names.erase(at);
  names.insert(name);
}

// The folders made while a FolderMemory lives, each with the names given out
// for creation in it.
struct Memory {
  std::atomic<int> users{0};
  std::mutex lock;
  std::map<FolderId, GivenNames> folders;
};

Memory& memory() {
  static Memory instance;
  return instance;
}

bool exists_as_written(const std::string& path, struct stat* st = nullptr) {
  struct stat ignored;
  return lstat(path.c_str(), st != nullptr ? st : &ignored) == 0;
}

// A name given out in the remembered folder FOLDER_ID, if it is one: the
// caller is about to create COMPONENT there unless another spelling exists.
void note_given_out(const FolderId& folder_id, const std::string& component) {
  Memory& m = memory();
  std::lock_guard<std::mutex> guard(m.lock);
  const auto folder = m.folders.find(folder_id);
  if (folder != m.folders.end()) give_out(folder->second, component);
}

enum class Remembered { kNotAFolderMade, kFound, kMissing };

// What the memory knows of COMPONENT (which does not exist as written) in
// FOLDER (a prefix ending in "/") whose lstat is FOLDER_STAT. kFound sets
// SPELLING; kMissing records COMPONENT as given out.
Remembered look_up_remembered(const std::string& folder, const struct stat& folder_stat,
                              const std::string& component, std::string& spelling) {
  Memory& m = memory();
  if (m.users.load() == 0 || !S_ISDIR(folder_stat.st_mode)) return Remembered::kNotAFolderMade;
  std::lock_guard<std::mutex> guard(m.lock);
  const auto found = m.folders.find(FolderId{folder_stat.st_dev, folder_stat.st_ino});
  if (found == m.folders.end()) return Remembered::kNotAFolderMade;
  const auto given = found->second.find(component);
  if (given != found->second.end() && *given != component && exists_as_written(folder + *given)) {
    spelling = *given;
    return Remembered::kFound;
  }
  give_out(found->second, component);
  return Remembered::kMissing;
}

// The entry of FOLDER (a prefix ending in "/", or empty for ".") that names
// COMPONENT, if any. TRY_EXACT false: the caller knows that COMPONENT itself
// does not exist there.
std::optional<std::string> find_entry(const std::string& folder, const std::string& component, bool try_exact) {
  if (try_exact && exists_as_written(folder + component)) return component;

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!ascii_case::EqualNoCase(name, component)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  // A name given out in a folder made by the run is remembered however the
  // path to the folder was spelled.
  struct stat folder_stat;
  if (!best && memory().users.load() > 0 && fstat(dirfd(dir), &folder_stat) == 0) {
    note_given_out(FolderId{folder_stat.st_dev, folder_stat.st_ino}, component);
  }
  closedir(dir);
  return best;
}

// Where the component walk of IN starts: just after the longest leading part
// that exists as written and ends before a "/" (0 when none does), whose
// lstat goes to FOLDER_STAT. IN itself does not exist as written.
std::size_t walk_start(const std::string& in, struct stat& folder_stat) {
  for (std::size_t slash = in.rfind('/'); slash != std::string::npos && slash > 0;
       slash = in.rfind('/', slash - 1)) {
    if (in[slash - 1] != '/' && exists_as_written(in.substr(0, slash), &folder_stat)) return slash;
  }
  return 0;
}

}  // namespace

FolderMemory::FolderMemory() { ++memory().users; }

FolderMemory::~FolderMemory() {
  Memory& m = memory();
  std::lock_guard<std::mutex> guard(m.lock);
  if (--m.users == 0) m.folders.clear();
}

namespace detail {

void remember_made_folder(const std::string& resolved) {
  Memory& m = memory();
  struct stat st;
  if (m.users.load() == 0 || lstat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::lock_guard<std::mutex> guard(m.lock);
  m.folders[FolderId{st.st_dev, st.st_ino}].clear();  // a new folder: nothing given out yet
}

void forget_folder(const std::string& resolved) {
  Memory& m = memory();
  struct stat st;
  if (m.users.load() == 0 || lstat(resolved.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> guard(m.lock);
  m.folders.erase(FolderId{st.st_dev, st.st_ino});
}

}  // namespace detail

std::string resolve(std::string_view path) {
  std::string in(path);
  for (char& c : in) {
    if (c == '\\') c = '/';
  }
  if (in.empty() || exists_as_written(in)) return in;

  struct stat folder_stat {};
  std::size_t pos = walk_start(in, folder_stat);
  std::string out = in.substr(0, pos);
  out.reserve(in.size());
  // The first component after the start is known not to exist as written.
  bool known_missing = pos > 0;
  bool matching = true;
  while (pos < in.size()) {
    if (in[pos] == '/') {
      out += '/';
      ++pos;
      continue;
    }
    std::size_t end = in.find('/', pos);
    if (end == std::string::npos) end = in.size();
    std::string component = in.substr(pos, end - pos);
    if (matching && component != "." && component != "..") {
      std::string spelling;
      const Remembered remembered = known_missing ? look_up_remembered(out, folder_stat, component, spelling)
                                                  : Remembered::kNotAFolderMade;
      if (remembered == Remembered::kFound) {
        component = spelling;
      } else if (remembered == Remembered::kMissing) {
        matching = false;
      } else if (auto found = find_entry(out, component, !known_missing)) {
        component = *found;
      } else {
        matching = false;
      }
    }
    known_missing = false;
    out += component;
    pos = end;
  }
  return out;
}

}  // namespace platform::files
