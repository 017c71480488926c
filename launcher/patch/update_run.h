// The two update runs: the start-up run and the check-files run.
//
// Implements: UpdateThreadProc and CheckFilesThreadProc, the fixed order of
// version check, delete list, server choice, file lists and downloads, with
// the status texts, log lines, message boxes and endings of each step, and
// the update state's transitions (STATE_RUNNING, then STATE_READY or, on a
// failure, the window closed).
//
// Does not implement: the window (the runs only call UpdateRunWindow, from the
// worker thread that runs them) or the thread itself: the caller starts a
// worker with one of these procedures and never waits for it on its window
// thread, because the run blocks in Send and MessageBox until that thread
// answers.
//
// Both runs read the version address from g_szVersionUrl.
#pragma once

#include "launcher/patch/update.h"
#include "launcher/patch/update_window.h"

// The caption of the runs' message boxes.
inline constexpr const char* kLauncherCaption = "Quorvanel Launcher";
// The status line while a run checks the manifest, and the box when it does
// not check out (filled with the reason: "missing", "bad signature",
// "invalid", "expired", "rollback").
inline constexpr const char* kVerifyingText = "Verifying Update Files......";
inline constexpr const char* kNotVerifiedText =
    "Can't Verify Update Files (%s). Nothing was changed. Please Try Again Later.";
// The text that ends a run which replaced the splash program.
inline constexpr const char* kLauncherUpdatedText = "Quorvanel Launcher is updated. Please try again.";

// The start-up run on the main window WINDOW and its update object UPDATE:
// stops early when the stored version is the server's, and hands the notice
// address to the window.
void UpdateThreadProc(UpdateRunWindow& window, cQuorvanelUpdate& update);

// The check-files run: compares every file whatever the versions say.
void CheckFilesThreadProc(UpdateRunWindow& window, cQuorvanelUpdate& update);
