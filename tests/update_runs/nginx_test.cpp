// The operator's real server: a tree that quorvanel-mkpatch built, served as
// plain files by Debian's nginx, brings a game folder up to date through
// quorvanel-patch, and a republished tree brings only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

using quorvanel::testing::BuiltProgram;
using quorvanel::testing::Differences;
using quorvanel::testing::InstalledVersion;
using quorvanel::testing::NginxServer;
using quorvanel::testing::PatchSite;
using quorvanel::testing::ProgramResult;
using quorvanel::testing::RunProgram;
using quorvanel::testing::Snapshot;

// The file archives among nginx's requests, in order (not the file list's).
std::vector<std::string> ArchiveRequests(const std::string& requests) {
  std::vector<std::string> archives;
  std::istringstream in(requests);
  for (std::string line; std::getline(in, line);) {
    const bool archive = line.size() > 4 && line.compare(line.size() - 4, 4, ".zip") == 0;
    if (archive && line != "GET /patch/filelist.zip") archives.push_back(line);
  }
  return archives;
}

TEST(Nginx, ServesATreeThatUpdatesAGameFolder) {
  test_support::TempRegistry registry;
  PatchSite site;
  site.AddClientFile("Quorvanel.bin", "client stand-in");
  site.AddClientFile("data/ui/main.ini", "[ui]\nwidth=1024\n");
  site.AddClientFile("data/map/map01.bin", std::string(300000, 'm'));
  site.AddGameFile("data/ui/main.ini", "[ui]\nwidth=800\n");  // outdated

  NginxServer nginx(site.tree());
  site.PublishFor(nginx.url());
  const std::vector<std::string> patch = {BuiltProgram("quorvanel-patch"), "--version-url",
                                          nginx.url("/version/"), site.game()};
  const ProgramResult updated = RunProgram(patch);
  ASSERT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), std::vector<std::string>{});
  EXPECT_EQ(InstalledVersion(), quorvanel::testing::kServerVersion);
  const std::string requests = nginx.AccessLog();
  EXPECT_NE(requests.find("GET /version/version\n"), std::string::npos) << requests;
  EXPECT_EQ(ArchiveRequests(requests).size(), 3u) << requests;

  // A new client version: only the changed file's archive is fetched.
  site.AddClientFile("data/ui/main.ini", "[ui]\nwidth=1280\n", 1700003600);
  site.PublishFor(nginx.url(), "1.0.2");
  const ProgramResult again = RunProgram(patch);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), std::vector<std::string>{});
  EXPECT_EQ(InstalledVersion(), "1.0.2");
  const std::vector<std::string> archives = ArchiveRequests(nginx.AccessLog());
  ASSERT_EQ(archives.size(), 4u);
  EXPECT_EQ(archives.back(), "GET /patch/data/ui/main.ini.zip");
}

}  // namespace
