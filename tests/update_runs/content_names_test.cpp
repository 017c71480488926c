// A tree with content names (quorvanel-mkpatch's default) through the
// launcher's own start-up run on a worker thread: what the run derives from
// the names it reads, the progress label of each archive and the temporary
// files named after the file list, still comes out as with fixed names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/version_url.h"
#include "launcher/patch/update.h"
#include "launcher/patch/update_run.h"
#include "launcher/patch/update_window.h"
#include "tests/support/recording_window/recording_window.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/support/update_log/scoped_update_log.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::Differences;
using test_support::InstalledVersion;
using test_support::kServerVersion;
using test_support::PatchSite;
using test_support::RecordingWindow;

// The label of a file progress text: "'/map01.zip' 12Kb/300kb" -> "/map01.zip".
std::string Label(const std::string& text) {
  const std::size_t end = text.find('\'', 1);
  return text.size() > 1 && text[0] == '\'' && end != std::string::npos ? text.substr(1, end - 1) : text;
}

TEST(ContentNames, LabelsAndTemporariesFollowTheNamesTheRunReads) {
  test_support::TempRegistry registry;
  PatchSite site;
  site.AddClientFile("data/map01.low", test_support::Noise(300000));
  site.AddClientFile("a.txt", "first file\n");
  site.Publish(kServerVersion, {"--naming", "content"});
  std::snprintf(g_szVersionUrl, sizeof g_szVersionUrl, "%s", site.version_url().c_str());

  test_support::ScopedUpdateLog log{site.game()};
  RecordingWindow window{site.game()};
  cQuorvanelUpdate update;
  std::thread worker([&] { UpdateThreadProc(window, update); });
  worker.join();
  ::chdir("/");

  EXPECT_EQ(Differences(site.GameFiles(), test_support::Snapshot(site.client())), std::vector<std::string>{});
  EXPECT_EQ(InstalledVersion(), kServerVersion);
  // "data/map01.low.<hash>.zip" is labelled as "data/map01.low.zip" was.
  std::set<std::string> labels;
  for (const auto& event : window.events()) {
    if (event.kind == RecordingWindow::Kind::kSend && event.message == win32::WM_UPDATE_FILE_PROGRESS) {
      labels.insert(Label(event.text));
    }
  }
  EXPECT_EQ(labels, (std::set<std::string>{"/a.zip", "/map01.zip"}));
  // Nothing named after the list, nor an archive, is left in the game folder.
  for (const auto& entry : fs::recursive_directory_iterator(site.game())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("filelist") || name.ends_with(".zip") || name == "version" ||
                 name == "dellist")
        << entry.path();
  }
  EXPECT_TRUE(std::regex_search(log.Text(), std::regex(R"(FileList\[filelist\.[0-9]+\])"))) << log.Text();
}

}  // namespace
