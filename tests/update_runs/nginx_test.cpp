// The operator's real server: a tree that quorvanel-mkpatch built, served as
// plain files by Debian's nginx with the README's cache headers, brings a game
// folder up to date through quorvanel-patch, and a republished tree brings
// only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"
#include "tests/update_runs/readme_site.h"

namespace {

using test_support::BuiltProgram;
using test_support::Differences;
using test_support::InstalledVersion;
using test_support::NginxServer;
using test_support::PatchSite;
using test_support::ProgramResult;
using test_support::ReadmeSiteBlock;
using test_support::RunProgram;
using test_support::Snapshot;

// The file archives among nginx's requests, in order (not the file list's).
std::vector<std::string> ArchiveRequests(const std::string& requests) {
  std::vector<std::string> archives;
  std::istringstream in(requests);
  for (std::string line; std::getline(in, line);) {
    const bool archive = line.size() > 4 && line.compare(line.size() - 4, 4, ".zip") == 0;
    if (archive && !line.starts_with("GET /patch/filelist.")) archives.push_back(line);
  }
  return archives;
}

// The file list the tree's version file names.
std::string FileListName(const std::string& tree) {
  const std::string version = test_support::ReadFile(tree + "/version/version");
  std::smatch match;
  if (!std::regex_search(version, match, std::regex("filelist=([^\n]+)"))) return "";
  return match[1];
}

// The value of the Content-Type header of URL, as curl reads it.
std::string ContentType(const std::string& url) {
  const ProgramResult result =
      RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{content_type}", url});
  return result.status == 0 ? result.out : "curl failed: " + result.err;
}

// The value of the Cache-Control header of URL.
std::string CacheControl(const std::string& url) {
  const ProgramResult result =
      RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%header{cache-control}", url});
  return result.status == 0 ? result.out : "curl failed: " + result.err;
}

// Through the README's server block: archives and lists as application/zip,
// the operator's notice page as text/html (anything else the launcher does
// not show), every immutable name cacheable for a year and the version
// folder never without asking, and a game folder brought up to date.
TEST(Nginx, ServesATreeThatUpdatesAGameFolder) {
  test_support::TempRegistry registry;
  PatchSite site;
  site.AddClientFile("Quorvanel.bin", "client stand-in");
  site.AddClientFile("data/ui/main.ini", "[ui]\nwidth=1024\n");
  site.AddClientFile("data/map/map01.bin", std::string(300000, 'm'));
  site.AddGameFile("data/ui/main.ini", "[ui]\nwidth=800\n");  // outdated

  NginxServer nginx(ReadmeSiteBlock(site.tree()));
  site.PublishFor(nginx.url());
  test_support::WriteFile(site.tree() + "/notice.html", "<!DOCTYPE html>\n<title>News</title>\n");
  EXPECT_EQ(ContentType(nginx.url("/notice.html")), "text/html");
  const std::string list = "/patch/" + FileListName(site.tree());
  EXPECT_EQ(ContentType(nginx.url(list + ".zip")), "application/zip");
  EXPECT_EQ(ContentType(nginx.url("/version/version")), "application/octet-stream");
  const std::string immutable = "public, max-age=31536000, immutable";
  EXPECT_EQ(CacheControl(nginx.url(list + ".zip")), immutable);
  EXPECT_EQ(CacheControl(nginx.url(list + ".manifest")), immutable);
  for (const char* path : {"/version/version", "/version/dellist", "/notice.html"}) {
    EXPECT_EQ(CacheControl(nginx.url(path)), "no-cache") << path;
  }
  const std::vector<std::string> patch = {BuiltProgram("quorvanel-patch"), "--version-url",
                                          nginx.url("/version/"), site.game()};
  const ProgramResult updated = RunProgram(patch);
  ASSERT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), std::vector<std::string>{});
  EXPECT_EQ(InstalledVersion(), test_support::kServerVersion);
  const std::string requests = nginx.AccessLog();
  EXPECT_NE(requests.find("GET /version/version\n"), std::string::npos) << requests;
  const std::vector<std::string> first = ArchiveRequests(requests);
  ASSERT_EQ(first.size(), 3u) << requests;
  for (const std::string& archive : first) {
    EXPECT_TRUE(std::regex_match(archive, std::regex(R"(GET /patch/.+\.[0-9a-f]{16}\.zip)"))) << archive;
    EXPECT_EQ(CacheControl(nginx.url(archive.substr(4))), immutable) << archive;
  }

  // A new client version: only the changed file's archive is fetched.
  site.AddClientFile("data/ui/main.ini", "[ui]\nwidth=1280\n", 1700003600);
  site.PublishFor(nginx.url(), "1.0.2");
  const ProgramResult again = RunProgram(patch);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Differences(site.GameFiles(), Snapshot(site.client())), std::vector<std::string>{});
  EXPECT_EQ(InstalledVersion(), "1.0.2");
  const std::vector<std::string> archives = ArchiveRequests(nginx.AccessLog());
  ASSERT_EQ(archives.size(), 2 * first.size() + 1);  // the header checks' requests, then the run's
  EXPECT_TRUE(
      std::regex_match(archives.back(), std::regex(R"(GET /patch/data/ui/main\.ini\.[0-9a-f]{16}\.zip)")))
      << archives.back();
  EXPECT_EQ(std::count(first.begin(), first.end(), archives.back()), 0) << "a new name for new bytes";
}

}  // namespace
