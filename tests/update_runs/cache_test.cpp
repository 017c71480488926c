// Trees published behind a real caching proxy: nginx's proxy_cache on
// 127.0.0.1 in front of the origin (nginx with the README's server block),
// ignoring the origin's headers on every path as CDNs often do: it keeps
// every answer for a year, and the version folder's for a second (in place
// of "no-cache", as CDNs keep such files for minutes). Twenty quorvanel-patch
// clients (without and with a trusted key, each with and without --jobs 4)
// update through it in a loop while v2 and v3 are published. With content
// names every run ends with the folder equal to the tree of the version it
// installed; with fixed names (the control case) the cache hands out v1's
// file list under v2's version file and clients count v1's files as current.
//
// QUORVANEL_CACHE_LOOPS=N repeats the whole sequence N times (once by default)
// and prints how many loops each kind of client held. CacheLoad (with
// QUORVANEL_CACHE_LOAD=1) prints the origin's requests and bytes behind the
// cache for 200 no-change start-ups and 50 full updates, and without the
// cache for one no-change start-up, request by request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/wait_until/wait_until.h"
#include "tests/update_runs/patch_site.h"
#include "tests/update_runs/readme_site.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BuiltProgram;
using test_support::NginxServer;
using test_support::ProgramResult;
using test_support::ReadmeSiteBlock;
using test_support::RunProgram;
using test_support::Snapshot;

using Files = std::map<std::string, std::string>;

const std::vector<std::string> kVersions = {"1.0.1", "1.0.2", "1.0.3"};

struct ClientKind {
  bool trusted_key;
  int jobs;
  const char* name;
};
const std::vector<ClientKind> kKinds = {{false, 1, "no key"},
                                        {false, 4, "no key, --jobs 4"},
                                        {true, 1, "trusted key"},
                                        {true, 4, "trusted key, --jobs 4"}};
constexpr int kClientsPerKind = 5;

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The caching proxy in front of ORIGIN, storing in CACHE_FOLDER and logging
// each request with its status, body bytes and cache status to LOG.
NginxServer::SiteBlock CacheSite(const std::string& origin, const std::string& cache_folder,
                                 const std::string& log) {
  const std::string proxy =
      "proxy_pass " + origin +
      "; proxy_cache patch; proxy_cache_lock on; proxy_ignore_headers Cache-Control Expires; ";
  NginxServer::SiteBlock site;
  site.text = "server {\n  listen 8080;\n";
  site.text += "  access_log " + log + " cache;\n";
  site.text += "  location / { " + proxy + "proxy_cache_valid 200 365d; }\n";
  site.text += "  location /version/ { " + proxy + "proxy_cache_valid 200 1s; }\n}\n";
  site.http_directives = "proxy_cache_path " + cache_folder +
                         " levels=1:2 keys_zone=patch:10m inactive=1d use_temp_path=off;\n"
                         "log_format cache '\"$request\" $status $body_bytes_sent $upstream_cache_status';\n";
  return site;
}

// The version a client's registry store holds, "" when none.
std::string StoredVersion(const std::string& registry) {
  const ProgramResult r =
      RunProgram({"/usr/bin/env", "QUORVANEL_REGISTRY=" + registry, BuiltProgram("quorvanel-reg"), "query",
                  "HKCU\\Software\\Derumo\\Quorvanel_LF", "/v", "UpdateVersion"});
  std::smatch match;
  return std::regex_search(r.out, match, std::regex(R"(UpdateVersion\s+REG_SZ\s+(\S+))")) ? match[1].str()
                                                                                          : "";
}

// Why GAME is not the tree TREE: its first file that differs, or "".
std::string Mismatch(const std::string& game, const Files& tree) {
  for (const auto& [path, bytes] : tree) {
    if (!fs::exists(game + "/" + path)) return path + " is missing";
    if (test_support::ReadFile(game + "/" + path) != bytes) return path + " holds other bytes";
  }
  return "";
}

// One patch site behind the cache: the operator's client folder and tree,
// the origin, the cache, a signing key, and what each version published.
class CachedSite {
 public:
  // DIRECT: the version file names the origin, as without a cache.
  explicit CachedSite(const std::string& naming, bool direct = false) : naming_(naming), direct_(direct) {
    fs::create_directories(client());
    const std::string keys = "minisign -G -W -p " + key("pub") + " -s " + key("key") + " >/dev/null";
    if (std::system(keys.c_str()) != 0) throw std::runtime_error("minisign -G failed");
  }

  std::string path(const std::string& name) const { return folder_ / name; }
  std::string client() const { return folder_ / "client"; }
  std::string tree() const { return folder_ / "tree"; }
  std::string key(const std::string& kind) const { return folder_ / ("quorvanel." + kind); }
  std::string cache_log() const { return folder_ / "cache.log"; }
  NginxServer& origin() { return origin_; }
  NginxServer& cache() { return cache_; }
  std::string server() const { return direct_ ? origin_.url() : cache_.url(); }
  std::string version_url() const { return server() + "/version/"; }

  // The client folder of version number N: a file that changes with every
  // version, one that never does, a larger one that changes at v3, one
  // added at v2 and one that v3 no longer has.
  void Publish(int n) {
    // Each file with the time of the version that last changed it, an hour
    // apart: mkpatch takes a file of the same size and time for unchanged.
    const auto write = [&](const std::string& path, const std::string& bytes, int changed_at) {
      const fs::path file = client() + "/" + path;
      fs::create_directories(file.parent_path());
      test_support::WriteFile(file, bytes);
      fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                    std::chrono::seconds(1700000000 + 3600 * changed_at))));
    };
    write("Quorvanel.bin", "client of " + kVersions[n], n);
    write("data/same.dat", "never changes", 0);
    write("data/map/map01.bin", test_support::Noise(120000, n >= 2 ? 3 : 1), n >= 2 ? 2 : 0);
    if (n >= 1) write("data/ui/new.ini", "[ui]\nadded=" + kVersions[n] + "\n", n);
    if (n >= 2) fs::remove(client() + "/data/old.txt");
    if (n < 2) write("data/old.txt", "gone in 1.0.3", 0);
    {
      const std::lock_guard lock(mutex_);
      published_[kVersions[n]] = Snapshot(client());
    }
    std::vector<std::string> argv = {BuiltProgram("quorvanel-mkpatch"), "--client", client(), "--out",
                                     tree()};
    argv.insert(argv.end(), {"--version", kVersions[n], "--patch-url", server() + "/patch"});
    argv.insert(argv.end(), {"--version-url", version_url(), "--sign-key", key("key")});
    argv.insert(argv.end(), {"--quiet", "--naming", naming_});
    if (naming_ == "content") argv.push_back("--prune");
    const ProgramResult r = RunProgram(argv);
    if (r.status != 0) throw std::runtime_error("quorvanel-mkpatch failed: " + r.err);
  }

  // Until the cache hands out version number N's version file.
  bool WaitUntilServed(int n) {
    return test_support::WaitUntil(
        [&] {
          const ProgramResult r = RunProgram({"/usr/bin/curl", "-s", version_url() + "version"});
          return r.out.find("version=" + kVersions[n] + "\n") != std::string::npos;
        },
        60s, 100ms);
  }

  // Why GAME is not the tree of VERSION, "" when it is.
  std::string CheckAgainst(const std::string& game, const std::string& version) {
    const std::lock_guard lock(mutex_);
    const auto it = published_.find(version);
    if (it == published_.end()) return "installed version \"" + version + "\" was never published";
    const std::string why = Mismatch(game, it->second);
    return why.empty() ? "" : "installed " + version + " but " + why;
  }

 private:
  std::string naming_;
  bool direct_;
  test_support::TempDir folder_{"qv-cache"};
  NginxServer origin_{ReadmeSiteBlock(folder_ / "tree")};
  NginxServer cache_{CacheSite(origin_.url(), folder_ / "cache", folder_ / "cache.log")};
  std::mutex mutex_;
  std::map<std::string, Files> published_;
};

// One client: its game folder, registry store and options, and what its
// runs ended with.
struct Client {
  ClientKind kind;
  std::string game, registry;
  int runs = 0;
  std::vector<std::string> problems;  // a failed or mixed run each
  std::atomic<int> runs_seen_at{-1};  // the newest version visible when its last run began
};

// One run of CLIENT through the cache; its problem, or "".
std::string RunClient(CachedSite& site, Client& client) {
  std::vector<std::string> argv = {"/usr/bin/env", "QUORVANEL_REGISTRY=" + client.registry};
  argv.insert(argv.end(), {BuiltProgram("quorvanel-patch"), "--quiet", "--version-url", site.version_url()});
  if (client.kind.trusted_key) argv.insert(argv.end(), {"--trust-key", site.key("pub")});
  if (client.kind.jobs > 1) argv.insert(argv.end(), {"--jobs", std::to_string(client.kind.jobs)});
  argv.push_back(client.game);
  const ProgramResult r = RunProgram(argv);
  if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.out + r.err;
  const std::string problem = site.CheckAgainst(client.game, StoredVersion(client.registry));
  if (problem.empty()) return "";
  // The run's own account: the end of its update log.
  const std::string log = test_support::ReadFile(client.game + "/update.log");
  return problem + "; " + r.out + "; update.log ends:\n" +
         log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

struct LoopResult {
  std::map<std::string, int> problems_of_kind;  // kind -> failed or mixed runs
  std::map<std::string, int> runs_of_kind;
  std::vector<std::string> examples;
  int runs = 0;
};

// Publishes v1, brings every client to it, then publishes v2 and v3 while
// all clients update in a loop; each version is published once every client
// has run with the one before visible through the cache.
LoopResult RunLoop(const std::string& naming, int clients_per_kind) {
  CachedSite site(naming);
  site.Publish(0);
  std::vector<std::unique_ptr<Client>> clients;
  for (const ClientKind& kind : kKinds) {
    for (int i = 0; i < clients_per_kind; ++i) {
      auto client = std::make_unique<Client>();
      client->kind = kind;
      client->game = site.path("game" + std::to_string(clients.size()));
      client->registry = site.path("registry" + std::to_string(clients.size()) + ".sqlite3");
      fs::create_directories(client->game);
      clients.push_back(std::move(client));
    }
  }
  std::atomic<int> visible{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> loops;
  for (auto& owned : clients) {
    Client& client = *owned;
    loops.emplace_back([&] {
      while (!stop) {
        const int seen = visible;
        const std::string problem = RunClient(site, client);
        ++client.runs;
        if (!problem.empty()) client.problems.push_back(problem);
        client.runs_seen_at = seen;
      }
    });
  }
  const auto all_ran_with = [&](int n) {
    return test_support::WaitUntil(
        [&] {
          for (const auto& c : clients) {
            if (c->runs_seen_at < n) return false;
          }
          return true;
        },
        120s);
  };
  bool held = all_ran_with(0);
  for (int n = 1; held && n < static_cast<int>(kVersions.size()); ++n) {
    site.Publish(n);
    held = site.WaitUntilServed(n);
    visible = n;
    held = held && all_ran_with(n);
  }
  stop = true;
  for (auto& t : loops) t.join();

  LoopResult result;
  if (!held) result.examples.push_back("the clients did not get through the versions in time");
  for (const auto& c : clients) {
    result.runs += c->runs;
    result.problems_of_kind[c->kind.name] += static_cast<int>(c->problems.size());
    result.runs_of_kind[c->kind.name] += c->runs;
    for (const auto& p : c->problems) {
      if (result.examples.size() < 5) result.examples.push_back(std::string(c->kind.name) + ": " + p);
    }
  }
  return result;
}

TEST(Cache, EveryRunEndsWithOnePublishedTree) {
  const int loops = FromEnvironment("QUORVANEL_CACHE_LOOPS", 1);
  std::map<std::string, int> held, runs;  // kind -> loops without a problem, runs
  for (int loop = 0; loop < loops; ++loop) {
    const LoopResult result = RunLoop("content", kClientsPerKind);
    for (const ClientKind& kind : kKinds) {
      held[kind.name] += result.problems_of_kind.at(kind.name) == 0 ? 1 : 0;
      runs[kind.name] += result.runs_of_kind.at(kind.name);
    }
    EXPECT_EQ(result.examples, std::vector<std::string>{})
        << "loop " << loop << ", " << result.runs << " runs";
  }
  for (const auto& [kind, count] : held) {
    std::printf("%s: %d of %d loops held, %d runs\n", kind.c_str(), count, loops, runs[kind]);
  }
}

// The control case: with the names of earlier releases the cache keeps v1's
// file list and manifest, and hands them out under v2's version file (one
// client of each kind shows it).
TEST(Cache, FixedNamesGiveMixedStates) {
  const LoopResult result = RunLoop("fixed", 1);
  int problems = 0;
  for (const auto& [kind, count] : result.problems_of_kind) problems += count;
  EXPECT_GT(problems, 0);
  EXPECT_GT(result.problems_of_kind.at("no key"), 0) << "wrong files counted as current";
  EXPECT_GT(result.problems_of_kind.at("trusted key"), 0) << "a manifest of another version";
  for (const std::string& example : result.examples) {
    std::printf("control: %s\n", example.substr(0, example.find("; update.log")).c_str());
  }
}

// One request of an access log: request line, status, body bytes, and the
// cache's status (HIT, MISS, EXPIRED, ...; empty in the origin's log).
struct Request {
  std::string line;
  int status = 0;
  long long bytes = 0;
  std::string cache;
};

std::vector<Request> Requests(const std::string& log, std::size_t from) {
  std::vector<Request> requests;
  std::istringstream in(log.substr(std::min(from, log.size())));
  const std::regex entry(R"re("([^"]*) HTTP/[0-9.]+" (\d{3}) (\d+)(?: (\S+))?)re");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, entry)) continue;
    requests.push_back({m[1], std::stoi(m[2]), std::stoll(m[3]), m[4]});
  }
  return requests;
}

struct Load {
  int requests = 0, hits = 0, version_folder = 0, probes = 0;
  long long bytes = 0;
  std::set<std::string> immutable;  // names other than the version folder's the origin served
  int immutable_requests = 0;
};

Load Count(const std::vector<Request>& origin, const std::vector<Request>& cache) {
  Load load;
  for (const Request& r : origin) {
    ++load.requests;
    load.bytes += r.bytes;
    load.version_folder += r.line.find(" /version/") != std::string::npos ? 1 : 0;
    load.probes += r.line == "GET /patch" ? 1 : 0;
    if (r.line.find(" /version/") == std::string::npos && r.line != "GET /patch" && r.status == 200) {
      load.immutable.insert(r.line);
      ++load.immutable_requests;
    }
  }
  for (const Request& r : cache) load.hits += r.cache == "HIT" ? 1 : 0;
  return load;
}

std::string Describe(const char* what, int runs, const Load& load, std::size_t cache_requests) {
  char text[320];
  std::snprintf(
      text, sizeof text,
      "%s: %d runs, origin %d requests %lld bytes (%d of the version folder, %d probes of /patch, %d of "
      "%zu immutable names), cache %zu requests %.1f%% hits",
      what, runs, load.requests, load.bytes, load.version_folder, load.probes, load.immutable_requests,
      load.immutable.size(), cache_requests,
      cache_requests ? 100.0 * load.hits / static_cast<double>(cache_requests) : 0.0);
  return text;
}

// The origin's load behind the cache: no-change start-ups cost it only the
// version folder (whatever the number of players), full updates each
// immutable name once. QUORVANEL_CACHE_LOAD=1 runs the figures the README
// gives (200 start-ups, 50 updates) and prints them with the requests of
// one start-up without the cache.
TEST(CacheLoad, TheOriginServesEachImmutableNameOnce) {
  const bool full = FromEnvironment("QUORVANEL_CACHE_LOAD", 0) != 0;
  const int startups = full ? 200 : 12, updates = full ? 50 : 4;
  CachedSite site("content");
  site.Publish(0);
  std::vector<std::unique_ptr<Client>> clients;
  const auto client = [&](const ClientKind& kind) -> Client& {
    auto c = std::make_unique<Client>();
    c->kind = kind;
    c->game = site.path("game" + std::to_string(clients.size()));
    c->registry = site.path("registry" + std::to_string(clients.size()) + ".sqlite3");
    fs::create_directories(c->game);
    clients.push_back(std::move(c));
    return *clients.back();
  };
  const auto mark = [&] {
    return std::pair(site.origin().AccessLogText().size(), test_support::ReadFile(site.cache_log()).size());
  };
  const auto since = [&](std::pair<std::size_t, std::size_t> from) {
    return std::pair(Requests(site.origin().AccessLogText(), from.first),
                     Requests(test_support::ReadFile(site.cache_log()), from.second));
  };

  // Full updates of fresh folders, every kind of client in turn.
  auto from = mark();
  for (int i = 0; i < updates; ++i) {
    Client& c = client(kKinds[i % kKinds.size()]);
    ASSERT_EQ(RunClient(site, c), "");
  }
  const auto [update_origin, update_cache] = since(from);
  const Load update_load = Count(update_origin, update_cache);
  for (const std::string& name : update_load.immutable) {
    EXPECT_EQ(std::count_if(update_origin.begin(), update_origin.end(),
                            [&](const Request& r) { return r.line == name && r.status == 200; }),
              1)
        << name;
  }

  // No-change start-ups of those folders: nothing but the version folder.
  from = mark();
  for (int i = 0; i < startups; ++i) ASSERT_EQ(RunClient(site, *clients[i % clients.size()]), "");
  const auto [startup_origin, startup_cache] = since(from);
  const Load startup_load = Count(startup_origin, startup_cache);
  EXPECT_EQ(startup_load.immutable, std::set<std::string>{});
  if (!full) return;

  std::printf("%s\n%s\n", Describe("full updates", updates, update_load, update_cache.size()).c_str(),
              Describe("no-change start-ups", startups, startup_load, startup_cache.size()).c_str());
  // One no-change start-up without the cache, request by request.
  CachedSite direct("content", true);
  direct.Publish(0);
  for (const ClientKind& kind : {kKinds[0], kKinds[2]}) {
    Client c;
    c.kind = kind;
    c.game = direct.path(std::string("game-") + (kind.trusted_key ? "key" : "nokey"));
    c.registry = c.game + ".sqlite3";
    fs::create_directories(c.game);
    ASSERT_EQ(RunClient(direct, c), "");
    const std::size_t at = direct.origin().AccessLogText().size();
    ASSERT_EQ(RunClient(direct, c), "");
    std::printf("one no-change start-up without the cache, %s:\n", kind.name);
    for (const Request& r : Requests(direct.origin().AccessLogText(), at)) {
      std::printf("  %s  %d  %lld bytes\n", r.line.c_str(), r.status, r.bytes);
    }
  }
}

}  // namespace
