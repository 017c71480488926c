// System error texts and the fatal stop.
#include "settings/src/settings/system_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <iostream>

namespace settings {
namespace {

std::string with_code(std::string message, long code) {
  while (!message.empty() && std::string_view(" \t\r\n").find(message.back()) != std::string_view::npos) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::string system_error_text(int error_number) {
  char buffer[256] = {};
  // GNU strerror_r: returns the message, which may or may not be in BUFFER.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return with_code(message != nullptr ? message : "Unknown error", error_number);
}

std::string registry_error_text(platform::registry::Status status) {
  return with_code(platform::registry::status_text(status), status);
}

void fatal_stop(std::string_view message) {
  std::cout.flush();
  std::cerr << message << '\n';
  std::cerr.flush();
  std::exit(1);
}

}  // namespace settings
