// The unpacking of one archive on its own: no update object, no log, no
// window, so a worker thread of the download loop may run it while the loop
// fetches the next archives. UnzipArchive (update.h) runs it for the update
// object and writes its log texts at once.
//
// Implements: UnpackArchive, from an archive's file or its bytes in memory,
// with every check of the extraction (archive.cpp says which); the files of
// its entries either renamed over their targets at once or left prepared
// ("<target>.unpacking", complete, its time and mode set) for the caller to
// rename in its own order (PreparedFiles), so that an archive unpacked ahead
// of its turn changes nothing until its turn comes.
//
// Does not implement: fetching, the manifest check, retries, making folders.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "launcher/patch/size_caps.h"
#include "platform/files/bounds.h"
#include "platform/files/unique_fd.h"

// The file of an entry while it is written: "<target>.unpacking" beside its
// target, removed when the object goes unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Creates the file anew (a leftover of that name is replaced). False with
  // errno set.
  bool Create();
  // Closes the file; false when the last writes failed.
  bool Close();
  // Renames the file over TARGET; false with errno set.
  bool MoveTo(const std::string& target);

 private:
  std::string path_;
  platform::files::UniqueFd fd_;
};

// The entries of an archive unpacked but not yet renamed into place, in the
// archive's order. Renamed by Commit; whatever is not is removed when the
// object goes, so a result that is not used leaves no file behind.
class PreparedFiles {
 public:
  // Asked before an entry's file is written, with its target: false stops
  // the unpacking (another archive in flight writes that target).
  using ClaimFunction = std::function<bool(const std::string& target)>;

  PreparedFiles() = default;
  explicit PreparedFiles(ClaimFunction claim) : claim_(std::move(claim)) {}
  PreparedFiles(PreparedFiles&&) = default;
  PreparedFiles& operator=(PreparedFiles&&) = default;

  // TARGET's file, or false when the claim refused it. A target already
  // prepared (in any letter case) is given up first: the later entry wins,
  // as when each is renamed at once; TARGET then takes the earlier spelling.
  bool Claim(std::string& target);
  void Add(std::unique_ptr<TemporaryFile> file, std::string target);
  // Removes every file not renamed.
  void Clear();
  // Renames every file over its target, in order; false with errno set at
  // the first that cannot be (the rest are removed).
  bool Commit();
  // The targets, folded to lower case, that the claim granted.
  const std::unordered_set<std::string>& claimed() const { return claimed_; }

 private:
  struct File {
    std::unique_ptr<TemporaryFile> file;  // null once a later entry took its target
    std::string target;
  };
  ClaimFunction claim_;
  std::vector<File> files_;
  std::unordered_map<std::string, std::size_t> positions_;  // folded target -> its file
  std::unordered_set<std::string> claimed_;
};

// Where and how an archive's entries are written.
struct UnpackPlace {
  std::string folder;  // the target folder, resolved, with its trailing "/"
  const platform::files::FolderBounds* bounds = nullptr;  // the game folder
  bool in_game_folder = false;                            // the folder is the game folder itself
  // Whether the folder is reached through a link out of the game folder,
  // when the caller knows; else UnpackArchive finds out.
  std::optional<bool> folder_leads_out;
};

// The archive ARCHIVE_FILE (a resolved path), or BYTES when IN_MEMORY,
// unpacked into PLACE, bounded by SIZE; LISTED_ENTRY is the entry name of the
// listed file, if any (ListedEntry). The log texts go to LOG. With PREPARED
// the entries are left there for the caller; else each is renamed at once.
// CONFLICT, when given, is set when PREPARED's claim stopped the unpacking.
bool UnpackArchive(bool in_memory, const std::string& archive_file, std::string_view bytes,
                   const UnpackPlace& place, const UnpackSize& size, const std::string& listed_entry,
                   std::string& log, PreparedFiles* prepared, bool* conflict = nullptr);

// The entry name of the listed file FILE ("./data/ui/main.ini") in the
// archive ARCHIVE ("./data/ui/main.zip"), whose entries go to its folder:
// "main.ini". Empty when FILE is null or does not lie in or below that folder.
std::string ListedEntry(const char* archive, const char* file);

// The path the transfer gives ARCHIVE ("./a.zip", "//a.zip") below WORK_DIR:
// one "/", then the path without its leading "//" or "./". False when it
// would leave the folder or not fit in 260 bytes.
bool ArchivePath(const char* work_dir, const char* archive, std::string& path);
