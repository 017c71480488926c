// TerminalView: status lines, the in-place progress line on a terminal and
// plain lines elsewhere.
#include "tools/patch/terminal_view.h"

#include <algorithm>
#include <chrono>

#include "tools/patch/terminal_text.h"

namespace {

constexpr int kBarWidth = 10;
// The progress line is redrawn at most this often: about 20 times a second.
constexpr std::int64_t kRedrawMs = 50;

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The division rounds down, so 99 percent fills 9 cells and only 100 fills all ten. The clamp
// keeps both string lengths from going negative.
std::string Bar(int percent) {
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
}

// Padding to three digits keeps the rest of the progress line from shifting as the number grows.
std::string Percent(int percent) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", std::clamp(percent, 0, 999));
  return text;
}

}  // namespace

// The lower limit of 20 keeps the cut in ProgressText at a positive length.
TerminalView::TerminalView(std::FILE* out, std::FILE* err, bool terminal, int width)
    : out_(out), err_(err), terminal_(terminal), width_(std::max(width, 20)) {}

int TerminalView::TotalPercent(std::int64_t finished_bytes, std::int64_t total_bytes) {
  // An empty download would otherwise divide by zero.
  if (total_bytes == 0) return 0;
  const float share =
      static_cast<float>(static_cast<double>(finished_bytes) / static_cast<double>(total_bytes) * 100.0);
  // The added 0.1 lifts a share that fell just short of a whole number. It also shows 100 slightly
  // early: 1999 of 2000 bytes is 99.95, which becomes 100.
  return static_cast<int>(share + 0.1f);
}

// Text and progress line share the screen's last row, so the progress line is erased first and
// marked changed afterwards, for Refresh to draw again below the text. Quiet drops only what goes
// to standard output, so message boxes still appear.
void TerminalView::Line(std::FILE* stream, const std::string& text) {
  if (stream == out_ && verbosity_ == Verbosity::kQuiet) return;
  EraseProgress();
  if (stream != out_) std::fflush(out_);  // the lines before it come first
  std::fprintf(stream, "%s\n", TerminalSafe(text, /*keep_line_feeds=*/true).c_str());
  if (stream != out_) std::fflush(stream);
  if (downloading_) Changed();
}

void TerminalView::Status(const std::string& text) { Line(out_, text); }

void TerminalView::Step(const std::string& text) {
  EndDownload();
  Line(out_, text);
}

void TerminalView::Version(const std::string& text) {
  if (text == version_) return;
  version_ = text;
  Line(out_, text);
}

void TerminalView::Notice(const std::string& url) {
  if (!url.empty()) Line(out_, "Notice: " + url);
}

void TerminalView::FileBar(int percent) {
  file_percent_ = percent;
  Changed();
}

void TerminalView::Begin(std::uintptr_t archives, std::intptr_t total_bytes) {
  archives_ = archives;
  total_bytes_ = total_bytes;
  total_percent_ = 0;
  file_percent_ = 0;
  transfer_text_.clear();
  speed_.clear();
  // Starts the totals afresh, so the closing line speaks of the last download begun.
  totals_ = {.begun = true, .archives = archives};
  begin_ms_ = NowMs();
  Line(out_, "Download: " + std::to_string(archives) + " archives, " + std::to_string(total_bytes_) +
                 " bytes");
  downloading_ = true;
  Changed();
}

void TerminalView::Progress(std::uintptr_t archives, std::intptr_t finished_bytes) {
  total_percent_ = TotalPercent(finished_bytes, total_bytes_);
  totals_.done = archives;
  totals_.bytes = finished_bytes;
  // Taken only when progress is reported, so time spent after the last report does not lower the
  // rate.
  totals_.seconds = static_cast<double>(NowMs() - begin_ms_) / 1000.0;
  // Completion is judged by the archive count, since the rounded percentage can reach 100 before
  // the last archive.
  if (terminal_ && verbosity_ != Verbosity::kVerbose) {
    // The download's whole state is drawn once it is complete.
    if (archives == archives_) {
      DrawProgress();
    } else {
      Changed();
    }
    return;
  }
  Line(out_, "Done: " + std::to_string(archives) + "/" + std::to_string(archives_) + " archives, " +
                 std::to_string(finished_bytes) + "/" +
                 std::to_string(total_bytes_) + " bytes, " + std::to_string(total_percent_) + "%");
}

void TerminalView::FileProgress(const std::string& text, int percent) {
  transfer_text_ = text;
  file_percent_ = percent;
  Changed();
}

void TerminalView::Speed(const std::string& text) {
  speed_ = text;
  Changed();
}

void TerminalView::Box(const std::string& caption, const std::string& text) {
  Line(err_, caption + ": " + text);
}

void TerminalView::Close() { EndDownload(); }

int TerminalView::Refresh() {
  int wait_ms = -1;
  if (terminal_ && downloading_ && changed_) {
    // With the last drawing at 1000 ms and a call at 1020 ms, 30 ms remain. changed_ stays set
    // meanwhile, so the call made after the wait draws the newest values.
    const std::int64_t due = last_draw_ms_ + kRedrawMs - NowMs();
    if (due <= 0) {
      DrawProgress();
    } else {
      wait_ms = static_cast<int>(due);
    }
  }
  std::fflush(out_);
  return wait_ms;
}

// Calling this twice is harmless: the first call clears the flags, so a Close after a Step prints
// nothing more.
void TerminalView::EndDownload() {
  // The download's last state stays on the screen.
  if (downloading_ && (changed_ || !progress_shown_)) DrawProgress();
  // Cleared only after the drawing above, because DrawProgress does nothing once this is false.
  downloading_ = false;
  changed_ = false;
  if (progress_shown_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    progress_shown_ = false;
  }
}

// The transfer text comes last, so it is the first to be cut on a narrow terminal while bars and
// speed remain.
std::string TerminalView::ProgressText() const {
  std::string text = "file " + Bar(file_percent_) + " " + Percent(file_percent_) + "  total " +
                     Bar(total_percent_) + " " + Percent(total_percent_);
  if (!speed_.empty()) text += "  " + speed_;
  if (!transfer_text_.empty()) text += "  " + TerminalSafe(transfer_text_);
  // One column stays free so that the cursor never wraps.
  if (static_cast<int>(text.size()) >= width_) text.resize(static_cast<std::size_t>(width_ - 1));
  return text;
}

void TerminalView::DrawProgress() {
  if (!terminal_ || !downloading_ || verbosity_ == Verbosity::kQuiet) return;
  last_draw_ms_ = NowMs();
  changed_ = false;
  // The codes return to the first column and clear the row, so a shorter text leaves no remains of
  // a longer one.
  std::fprintf(out_, "\r\033[K%s", ProgressText().c_str());
  progress_shown_ = true;
}

void TerminalView::EraseProgress() {
  // Only DrawProgress sets this flag, and only on a terminal, so no escape codes reach a file or
  // pipe.
  if (!progress_shown_) return;
  std::fputs("\r\033[K", out_);
  progress_shown_ = false;
}
