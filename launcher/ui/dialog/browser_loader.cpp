// LoadBrowserModule: the embedded module through a memory file and dlopen.
#include "launcher/ui/dialog/browser_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "launcher/res/resources.h"
#include "platform/embedded/embedded_files.h"
#include "platform/files/unique_fd.h"

namespace launcher::dialog {
// The module, built before this library and embedded into it.
std::span<const platform::embedded::File> EmbeddedFiles();
}  // namespace launcher::dialog

namespace {

// The launcher's page resources, handed to the module.
const unsigned char* FindPage(const char* name, std::size_t* size) {
  const std::span<const std::uint8_t> bytes = launcher::res::FindPage(name != nullptr ? name : "");
  *size = bytes.size();
  return bytes.empty() ? nullptr : bytes.data();
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// dlopen of the module's bytes in FD; null, with WHY, on failure.
void* OpenFrom(int fd, const char* path, std::string* why) {
  const std::span<const std::uint8_t> module =
      platform::embedded::Find(launcher::dialog::EmbeddedFiles(), "quorvanel-browser.so");
  if (!WriteAll(fd, module.data(), module.size())) {
    *why = std::string("cannot write the browser module: ") + std::strerror(errno);
    return nullptr;
  }
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) *why = dlerror();
  return handle;
}

void* OpenModule(std::string* why) {
  // An anonymous memory file first: nothing lands on the disk.
  if (const platform::files::UniqueFd memory(memfd_create("launcher-browser", MFD_CLOEXEC)); memory) {
    const std::string path = "/proc/self/fd/" + std::to_string(memory.get());
    void* handle = OpenFrom(memory.get(), path.c_str(), why);
    if (handle != nullptr) return handle;
  }
  // Systems that refuse to run code from memory files: a temporary file,
  // gone from the folder as soon as it is loaded.
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/quorvanel-browser-XXXXXX";
  platform::files::UniqueFd file(mkstemp(path.data()));
  if (!file) {
    *why += std::string("; no temporary file for the browser module: ") + std::strerror(errno);
    return nullptr;
  }
  std::string second_why;
  void* handle = OpenFrom(file.get(), path.c_str(), &second_why);
  file.reset();
  ::unlink(path.c_str());
  if (handle == nullptr) *why += "; " + second_why;
  return handle;
}

}  // namespace

const BrowserModuleApi* LoadBrowserModule(std::string* why) {
  static const BrowserModuleApi* api = nullptr;
  static bool tried = false;
  if (tried) {
    if (api == nullptr) *why = "the browser module could not be loaded before";
    return api;
  }
  tried = true;
  void* handle = OpenModule(why);
  if (handle == nullptr) return nullptr;
  const auto entry = reinterpret_cast<BrowserModuleEntry>(dlsym(handle, kBrowserModuleEntry));
  const BrowserModuleApi* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->version != kBrowserModuleVersion) {
    *why = "the browser module has no table of this version";
    return nullptr;
  }
  table->set_page_resources(&FindPage);
  api = table;
  return api;
}
