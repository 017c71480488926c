// Test helper: opens its argument with the default handler.
//
//   shell_open_probe ADDRESS
// Exit code 0 when the handler was started; 1 with the reason on standard
// error when not.
#include <cstdio>
#include <string>

#include "platform/shell_open/shell_open.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string error;
  if (platform::shell_open::open_address(argv[1], &error)) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}
