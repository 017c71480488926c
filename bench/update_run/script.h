// The script a user would write in place of quorvanel-patch, as the update
// run benchmark's yardstick.
//
// Implements: one POSIX shell script, "update.sh GAME VERSION_URL JOBS [all]", that
// brings the folder GAME to the patch server's state with public tools only:
// curl fetches the version file and the delete list (one connection), then the
// zipped file list; find lists the local files with size and time (in patch
// time, to the minute); awk picks every listed file that is missing or differs
// in size or time; then folder by folder, one curl fetches the folder's
// archives and unzip -o unpacks them there, and the archives go: with JOBS 1
// over one keep-alive connection and one unzip for the folder, otherwise with
// curl --parallel --parallel-max JOBS and JOBS unzips at once (xargs -P, one
// process per archive). With "all", one curl fetches every archive first
// (--parallel JOBS), then one unzip a folder unpacks it, JOBS folders at once.
// On a current folder it fetches nothing but the lists.
//
// Does not implement: the delete list, letter case, retries, the splash
// program rule, file times of the unpacked files, a log.
#pragma once

#include <string>

namespace update_bench {

// Writes the script into FOLDER; its path.
std::string WriteUpdateScript(const std::string& folder);

}  // namespace update_bench
