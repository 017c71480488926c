// The per-thread last error behind platform::files::last_error().
#include "platform/files/detail.h"
#include "platform/files/files.h"

namespace platform::files {

namespace {
thread_local int t_last_error = 0;
}

int last_error() { return t_last_error; }

namespace detail {
bool fail(int err) {
  t_last_error = err;
  return false;
}
}  // namespace detail

}  // namespace platform::files
