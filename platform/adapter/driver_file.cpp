// The driver's file and its creation time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/adapter/adapter.h"
#include "platform/files/unique_fd.h"

namespace platform::adapter {

const std::vector<std::string>& driver_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list;
    // The build's multiarch triplet (e.g. x86_64-linux-gnu); empty where the
    // toolchain has none.
    const std::string multiarch = QUORVANEL_MULTIARCH;
    if (!multiarch.empty()) list.push_back("/usr/lib/" + multiarch + "/dri/");
    list.push_back("/usr/lib64/dri/");
    list.push_back("/usr/lib/dri/");
    return list;
  }();
  return folders;
}

DriverFile find_driver_file(std::string_view driver_name, const std::vector<std::string>& folders) {
  DriverFile found;
  // The name comes from the driver: it names a file in the folder, nothing else.
  if (driver_name.empty() || driver_name.find('/') != std::string_view::npos) return found;
  const std::string file_name = std::string(driver_name) + "_dri.so";
  for (const std::string& folder : folders) {
    const std::string path = folder + file_name;
    const files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) continue;
    struct statx info {};
    const bool stated = ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_BTIME, &info) == 0;
    // A folder that happens to carry the name opens too, but is no driver.
    if (!stated || !S_ISREG(info.stx_mode)) continue;
    found.path = path;
    if (info.stx_mask & STATX_BTIME) {
      found.birth_seconds = info.stx_btime.tv_sec;
      found.birth_nanoseconds = info.stx_btime.tv_nsec;
    }
    break;
  }
  return found;
}

}  // namespace platform::adapter
