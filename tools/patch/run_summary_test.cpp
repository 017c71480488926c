// The closing line of every way a run ends.
#include "tools/patch/run_summary.h"

#include <gtest/gtest.h>

namespace {

using patch_tool::ClosingLine;
using patch_tool::RunEnd;
using Totals = TerminalView::Totals;

// Compares whole lines, so a change of wording, rounding or punctuation in ClosingLine has to be
// repeated in the rows.
TEST(ClosingLine, SaysWhatWasFetchedHowFastOrWhy) {
  struct Row {
    RunEnd end;
    Totals totals;
    std::string line;
  };
  // 126248550 bytes divided by 1048576 is just under 120.4 MB, and over 14.2 seconds that makes
  // 8.48, shown as 8.5 MB/s.
  const Totals seven{.begun = true, .archives = 7, .done = 7, .bytes = 126248550, .seconds = 14.2};
  // A default Totals stands for a run that never began a download, which the failed and current
  // endings must both handle.
  const std::vector<Row> rows = {
      {RunEnd::kCurrent, seven, "Fetched 7 archives, 120.4 MB in 14.2 s (8.5 MB/s)"},
      {RunEnd::kCurrent,
       {.begun = true, .archives = 1, .done = 1, .bytes = 1024, .seconds = 0.01},
       "Fetched 1 archive, 0.0 MB in 0.0 s"},  // too short for a rate
      {RunEnd::kCurrent, {}, "Client is current; fetched nothing"},
      {RunEnd::kCurrent, {.begun = true}, "Client is current; fetched nothing"},  // check-files, all current
      {RunEnd::kRestart,
       {.begun = true, .archives = 3, .done = 1, .bytes = 2097152, .seconds = 1.0},
       "Fetched 1 archive, 2.0 MB in 1.0 s (2.0 MB/s); the splash program was updated: run the update again "
       "for the rest"},
      {RunEnd::kFailed, {}, "Update failed before any archive was fetched"},
      {RunEnd::kFailed,
       {.begun = true, .archives = 7, .done = 2, .bytes = 3145728, .seconds = 3.0},
       "Update failed after 2 of 7 archives (3.0 MB)"},
  };
  // EXPECT_EQ lets the remaining rows run after one has failed.
  for (const Row& row : rows) {
    EXPECT_EQ(ClosingLine(row.end, row.totals), row.line);
  }
}

}  // namespace
