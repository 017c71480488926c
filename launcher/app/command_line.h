// The argument text a Windows program receives after its own name, rebuilt
// from the argument vector Linux hands over.
#pragma once

#include <string>

// Joins ARGV[1..ARGC-1] with single blanks. An argument that is empty or
// holds a blank, tab, line feed or double quote is quoted so that the
// C runtime's splitting rules (platform::process::split_command_line) give
// it back unchanged: backslashes before a quote or the closing quote are
// doubled, quotes become \".
std::string JoinArguments(int argc, const char* const* argv);
