// The platform layers' name for the shared test folder helpers of
// tests/support/temp_dir. Kept for the tests that still include it by this
// path; new tests include tests/support/temp_dir/temp_dir.h directly.
#pragma once

#include "tests/support/temp_dir/temp_dir.h"

namespace platform::testing {

using test_support::mode_of;
using test_support::read_file;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::write_file;

}  // namespace platform::testing
