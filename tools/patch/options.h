// The command line of quorvanel-patch.
//
// Implements: reading the options with getopt_long (long options may be
// shortened while unambiguous, values given as "--option VALUE" or
// "--option=VALUE"), the checks of their values, the help text (with every
// environment variable the program reads) and the version. Does not
// implement: the game folder's own checks or the key file (main.cpp).
#pragma once

#include <optional>
#include <string>

#include "tools/patch/terminal_view.h"

namespace patch_tool {

inline constexpr int kExitUsage = 2;
inline constexpr int kMaxJobs = 32;

struct Options {
  bool check_files = false;
  bool has_version_url = false;
  std::string version_url;
  std::string game_dir = ".";
  std::string trust_key;               // empty: the built-in key, if any
  std::optional<std::string> channel;  // none: the built-in one
  int jobs = 1;
  TerminalView::Verbosity verbosity = TerminalView::Verbosity::kNormal;
};

// -1 when the run goes on with OPTIONS; otherwise the exit status, after
// the help or version on standard output or the problem on standard error.
int ParseOptions(int argc, char** argv, Options& options);

// A usage problem on standard error; answers kExitUsage.
int Usage(const std::string& problem);

}  // namespace patch_tool
