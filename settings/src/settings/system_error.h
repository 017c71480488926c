// Texts of system errors and the fatal stop of the settings program.
//
// Implements: "<message> (os error N)" for errno values and for the Windows
// error codes the registry store answers with; the fatal stop.
// Does not implement: showing anything in the window (fatal stops never are).
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace settings {

// The system's message for an errno value, trailing white space removed,
// then " (os error N)".
std::string system_error_text(int error_number);

// The same for a result of the registry store, which carries Windows error
// codes: the store's text of that code, then " (os error N)" with the code.
std::string registry_error_text(platform::registry::Status status);

// Writes MESSAGE and a line feed to standard error and ends the process with
// exit code 1. Standard output is flushed first.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace settings
