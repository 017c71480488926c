// Texts from outside, made safe for a terminal.
//
// Implements: the one filter every text of the headless patcher passes
// before it is printed. Server names, file names and messages come from the
// patch server; their control characters (C0, DEL and C1, escape sequences
// among them) and bytes that are not well-formed UTF-8 each become "?", so
// nothing a server sends can move the cursor, retitle the window or clear
// the screen. The update log keeps the raw bytes.
//
// Does not implement: the terminal codes of the patcher's own progress line
// (TerminalView adds them after this filter).
#pragma once

#include <string>
#include <string_view>

// TEXT with every control character and every byte outside well-formed
// UTF-8 replaced by "?"; line feeds stay when KEEP_LINE_FEEDS.
std::string TerminalSafe(std::string_view text, bool keep_line_feeds = false);
