// One test in a program folder of its own.
//
// Files that a program keeps beside its own file, such as "update.log", are
// shared by every test process of the same test program. A test that starts
// with QUORVANEL_IN_OWN_FOLDER() runs its body in a second process: a link (or
// copy) of the test program in a new temporary folder, started with a filter
// for this one test. The first process only reports the second one's result.
//
//   TEST(Fetch, LogsEachAttempt) {
//     QUORVANEL_IN_OWN_FOLDER();
//     OpenUpdateLog();
//     ...
//     EXPECT_EQ(test_support::FileBesideProgram("update.log"), "...");
//   }
#pragma once

#include <string>

namespace test_support {

// True inside the second process (go on with the test); false in the first
// one, after the second has run and its failure, if any, was reported.
bool InOwnProgramFolder();

// The content of the file NAME beside the running program ("" when missing).
std::string FileBesideProgram(const std::string& name);

// In the second process: report the test as skipped for WHY, so that the
// first process reports it skipped too (use QUORVANEL_SKIP_IN_OWN_FOLDER).
void MarkSkipped(const std::string& why);

}  // namespace test_support

#define QUORVANEL_SKIP_IN_OWN_FOLDER(why) \
  do {                                    \
    const std::string qv_why_ = (why);    \
    ::test_support::MarkSkipped(qv_why_); \
    GTEST_SKIP() << qv_why_;              \
  } while (0)

#define QUORVANEL_IN_OWN_FOLDER()                      \
  do {                                                 \
    if (!::test_support::InOwnProgramFolder()) return; \
  } while (0)
