// The display adapter check of the main window, run beside the window's start.
//
// Implements: AdapterCheck, which runs IdentifySpec::Identify on a thread of
// its own from its construction on, so that the check (loading the GL driver
// and making a context current takes longer than the window takes to show)
// overlaps the window's making, the skin and the first frame; Result waits
// for it and gives the two labels. The check touches neither GTK nor the
// window.
//
// Does not implement: the check itself (launcher/ui/adapter), what the window
// does with its result (CLauncherDlg::InitAdapterAndRun).
#pragma once

#include <thread>

#include "launcher/ui/adapter/identify_spec.h"

class AdapterCheck {
 public:
  // Starts the check.
  AdapterCheck();
  // Waits for the check when nobody asked for its result.
  ~AdapterCheck();
  AdapterCheck(const AdapterCheck&) = delete;
  AdapterCheck& operator=(const AdapterCheck&) = delete;

  // Waits for the check; on true CARD and DRIVER hold the two labels. Call it
  // from one thread.
  bool Result(char (&card)[1024], char (&driver)[1024]);

 private:
  void Run();

  IdentifySpec spec_;
  std::thread thread_;
  // Written by the check's thread before it ends, read after the join.
  bool ran_ = false;
  bool identified_ = false;
  char card_[1024] = {};
  char driver_[1024] = {};
};
