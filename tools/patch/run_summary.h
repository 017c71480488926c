// The headless patcher's closing line: what the run fetched, how much and
// how fast, or that the client was current, or that the update failed.
//
// Implements: the text from the download's totals. Does not implement:
// counting (TerminalView::Totals) or printing it (main.cpp).
#pragma once

#include <string>

#include "tools/patch/terminal_view.h"

namespace patch_tool {

enum class RunEnd { kCurrent, kRestart, kFailed };

// "Fetched 7 archives, 120.4 MB in 14.2 s (8.5 MB/s)" and the like; no line
// feed.
std::string ClosingLine(RunEnd end, const TerminalView::Totals& totals);

}  // namespace patch_tool
