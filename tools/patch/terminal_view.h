// What the headless patcher shows of an update run.
//
// Implements: the main window's visible state (status line, version label,
// per-file bar, total bar, speed, notice address) drawn on standard output,
// message boxes as lines on standard error. On a terminal the status texts
// scroll above one progress line that is redrawn in place: the per-file bar,
// the total bar, the speed and the transfer text. Otherwise every status text
// is a line, and the start and every finished archive of a download are lines
// too; nothing is redrawn. Every text passes TerminalSafe (terminal_text.h)
// on its way out: the server's names and texts reach the terminal without
// their control characters. Quiet, it shows only the message boxes; verbose,
// a terminal gets the line of every finished archive as well.
//
// Does not implement: threads. A TerminalView belongs to one thread, the
// patcher's window thread (TerminalWindow hands every call over to it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TerminalView {
 public:
  enum class Verbosity { kQuiet, kNormal, kVerbose };

  // What the download showed, for the run's closing line.
  struct Totals {
    bool begun = false;           // a download started
    std::uintptr_t archives = 0;  // listed
    std::uintptr_t done = 0;      // finished
    std::int64_t bytes = 0;       // listed archive bytes of the finished ones
    double seconds = 0;           // from the start to the last finished archive
  };

  // TERMINAL: OUT is a terminal of WIDTH columns.
  TerminalView(std::FILE* out, std::FILE* err, bool terminal, int width);

  void set_verbosity(Verbosity verbosity) { verbosity_ = verbosity; }
  const Totals& totals() const { return totals_; }

  // A status text of the download loop (WM_UPDATE_STATUS).
  void Status(const std::string& text);
  // A status text of the run's own steps: a download shown before is over.
  void Step(const std::string& text);
  void Version(const std::string& text);
  void Notice(const std::string& url);
  void FileBar(int percent);
  // WM_UPDATE_BEGIN: archives to fetch and their bytes.
  void Begin(std::uintptr_t archives, std::intptr_t total_bytes);
  // WM_UPDATE_PROGRESS: archives finished and their bytes.
  void Progress(std::uintptr_t archives, std::intptr_t finished_bytes);
  // WM_UPDATE_FILE_PROGRESS: the transfer text and the archive's percent.
  void FileProgress(const std::string& text, int percent);
  void Speed(const std::string& text);
  void Box(const std::string& caption, const std::string& text);
  // The window closes (or the run ended): the progress line is finished.
  void Close();

  // After a batch of calls: draws the progress line when it changed and its
  // time has come, and flushes the output. Answers the milliseconds until a
  // change not drawn yet is due (call again then), or -1 when none waits.
  int Refresh();

  // The total bar's value, 0..100, as the main window computes it.
  static int TotalPercent(std::int64_t finished_bytes, std::int64_t total_bytes);

 private:
  void Line(std::FILE* stream, const std::string& text);
  void EndDownload();
  // Marks the progress line changed; it is drawn by Refresh.
  void Changed() { changed_ = true; }
  void DrawProgress();
  void EraseProgress();
  std::string ProgressText() const;

  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const int width_;
  Verbosity verbosity_ = Verbosity::kNormal;
  Totals totals_;
  std::int64_t begin_ms_ = 0;

  std::string version_;
  std::string transfer_text_;
  std::string speed_;
  int file_percent_ = 0;
  int total_percent_ = 0;
  std::int64_t total_bytes_ = 0;
  std::uintptr_t archives_ = 0;
  bool progress_shown_ = false;  // a progress line is on the screen
  bool downloading_ = false;     // between Begin and Close
  bool changed_ = false;         // the progress line's values changed since it was drawn
  std::int64_t last_draw_ms_ = -1000000;
};
