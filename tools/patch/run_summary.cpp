/*
 * Words the line that closes a run, from how the run ended and the totals of its download.
 * ClosingLine chooses the sentence, and the helpers above it format counts, sizes and the rate;
 * the caller prints the result.
 */
#include "tools/patch/run_summary.h"

#include <cstdio>

namespace patch_tool {

namespace {

// Below this a rate says nothing.
constexpr double kShortestRatedSeconds = 0.05;

std::string Archives(std::uintptr_t count) {
  return std::to_string(count) + (count == 1 ? " archive" : " archives");
}

// Megabytes (2^20 bytes, as the launcher's disk message counts them) with one
// decimal.
std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

std::string Fetched(const TerminalView::Totals& totals) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", totals.seconds);
  std::string text = "Fetched " + Archives(totals.done) + ", " +
                     Megabytes(static_cast<double>(totals.bytes)) + " in " + seconds;
  // The limit also keeps a time of zero out of the division.
  if (totals.seconds >= kShortestRatedSeconds) {
    text += " (" + Megabytes(static_cast<double>(totals.bytes) / totals.seconds) + "/s)";
  }
  return text;
}

}  // namespace

std::string ClosingLine(RunEnd end, const TerminalView::Totals& totals) {
  // A download can begin with nothing to fetch, so begun alone does not prove that anything
  // arrived.
  const bool fetched = totals.begun && totals.done > 0;
  switch (end) {
    case RunEnd::kCurrent:
      return fetched ? Fetched(totals) : "Client is current; fetched nothing";
    case RunEnd::kRestart:
      return (fetched ? Fetched(totals) : std::string("Fetched nothing")) +
             "; the splash program was updated: run the update again for the rest";
    case RunEnd::kFailed:
      break;
  }
  // Tests begun rather than fetched, so a run that fails on its first of 7 archives says "after 0
  // of 7 archives".
  if (!totals.begun) return "Update failed before any archive was fetched";
  return "Update failed after " + std::to_string(totals.done) + " of " + Archives(totals.archives) + " (" +
         Megabytes(static_cast<double>(totals.bytes)) + ")";
}

}  // namespace patch_tool
