// Whole runs of the real quorvanel-patch with and without a trusted key, on
// trees that the real quorvanel-mkpatch signs, served on 127.0.0.1 by the
// test HTTP server; every yardstick runs in the same process, alternating:
//   hash    the check-files run with a trusted key over 1 GiB of current
//           client files (every file hashed) against sha256sum over the same
//           files, and the same run without a key beside it;
//   verify  a start-up run that compares 20,000 current files, with and
//           without a key, and CheckManifest of that tree's manifest alone,
//           each as a share of the run without a key.
// Times are the best of three rounds, with the files in the page cache.
//   verified_run_bench [--cases hash,verify]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/patch_files/bench_support.h"
#include "launcher/patch/manifest_check.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/temp_registry/temp_registry.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::PatchSite;
using test_support::ProgramResult;

constexpr int kHashFiles = 256;
constexpr std::size_t kHashFileSize = std::size_t{4} << 20;  // 1 GiB in all
constexpr int kVerifyFiles = 20000;

std::string Tools(const std::string& program) { return std::string(QUORVANEL_TOOLS_DIR) + "/" + program; }

void RunOrThrow(const std::vector<std::string>& argv) {
  const ProgramResult result = test_support::RunProgram(argv);
  if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.out + result.err);
}

// BYTES of data that compresses well enough for mkpatch to be quick: a 16 KiB
// random block of the file's own, repeated.
std::string Content(std::uint64_t seed, std::size_t bytes) {
  std::string block(16384, '\0');
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull | 1;
  for (char& c : block) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  std::string content;
  content.reserve(bytes);
  while (content.size() < bytes) content.append(block, 0, std::min(block.size(), bytes - content.size()));
  return content;
}

class Bench {
 public:
  Bench() {
    RunOrThrow({"/usr/bin/minisign", "-G", "-W", "-p", pub_, "-s", key_});
  }

  // Publishes the client, signed, and installs it into the game folder.
  void PublishAndInstall() {
    site_.Publish(test_support::kServerVersion, {"--sign-key", key_});
    RunOrThrow(Patch(true, {}));
  }
  std::vector<std::string> Patch(bool trusted, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {Tools("quorvanel-patch"), "--version-url", site_.version_url()};
    if (trusted) argv.insert(argv.end(), {"--trust-key", pub_});
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(site_.game());
    return argv;
  }

  void Hash() {
    for (int i = 0; i < kHashFiles; ++i) {
      site_.AddClientFile("data/f" + std::to_string(i) + ".bin", Content(i, kHashFileSize));
    }
    PublishAndInstall();
    const std::string files = site_.game() + "/data/*.bin";
    double hashed = 1e300, plain = 1e300, sha256sum = 1e300;
    for (int round = 0; round < 3; ++round) {
      hashed = std::min(hashed, patch_bench::BestSeconds(1, [&] { RunOrThrow(Patch(true, {"--check-files"})); }));
      plain = std::min(plain, patch_bench::BestSeconds(1, [&] { RunOrThrow(Patch(false, {"--check-files"})); }));
      sha256sum = std::min(sha256sum, patch_bench::BestSeconds(1, [&] {
                             patch_bench::RunShell("sha256sum " + files + " >/dev/null");
                           }));
    }
    patch_bench::PrintRatio("check-files run hashing 1 GiB (trusted key)", hashed, "sha256sum", sha256sum, 1.2);
    std::printf("check-files run without a key (sizes and times only): %.3f s\n", plain);
    fs::remove_all(site_.game());
    fs::remove_all(site_.client());
    fs::create_directory(site_.game());
    fs::create_directory(site_.client());
  }

  void Verify() {
    for (int i = 0; i < kVerifyFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "data/d%03d/f%05d.dat", i / 100, i);
      site_.AddClientFile(name, "file " + std::to_string(i) + "\n");
    }
    PublishAndInstall();
    // An installed version other than the server's: the start-up run
    // compares every file, and finds nothing to fetch.
    const auto run = [&](bool trusted) {
      return patch_bench::BestSeconds(3, [&] {
        test_support::SetInstalledVersion("1.0.0");
        RunOrThrow(Patch(trusted, {}));
      });
    };
    double with_key = 1e300, without_key = 1e300;
    for (int round = 0; round < 3; ++round) {
      without_key = std::min(without_key, run(false));
      with_key = std::min(with_key, run(true));
    }

    std::string manifest, signature, error;
    const std::string path = site_.tree() + "/patch/filelist.manifest";
    MinisignPublicKey key;
    if (!ReadSmallFile(path.c_str(), kMaxManifestSize, manifest, error) ||
        !ReadSmallFile((path + ".minisig").c_str(), kMaxMinisignFile, signature, error) ||
        !LoadTrustedKey(pub_.c_str(), key, error)) {
      throw std::runtime_error(error);
    }
    const double check = patch_bench::BestSeconds(5, [&] {
      const ManifestRun manifest_run{test_support::kServerVersion, "filelist", ""};
      if (!CheckManifest(manifest, signature, key, manifest_run).ok())
        throw std::runtime_error("manifest refused");
    });
    std::printf("start-up run comparing %d current files: %.3f s without a key, %.3f s with one (%+.1f%%)\n",
                kVerifyFiles, without_key, with_key, (with_key / without_key - 1) * 100);
    const double share = check / without_key;
    std::printf("CheckManifest of its manifest (%zu bytes): %.1f ms, %.1f%% of the run (aim: under 5%%) %s\n",
                manifest.size(), check * 1000, share * 100, share < 0.05 ? "ok" : "OVER");
  }

 private:
  test_support::TempRegistry registry_;
  PatchSite site_;
  std::string key_ = site_.root() + "/bench.key";
  std::string pub_ = site_.root() + "/bench.pub";
};

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> cases = {"hash", "verify"};
  if (argc == 3 && std::strcmp(argv[1], "--cases") == 0) {
    cases.clear();
    for (std::string list = argv[2]; !list.empty();) {
      const std::size_t comma = list.find(',');
      cases.insert(list.substr(0, comma));
      list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: verified_run_bench [--cases hash,verify]\n");
    return 2;
  }
  ::unsetenv("TZ");
  ::setenv("QUORVANEL_BIN_DIR", QUORVANEL_TOOLS_DIR, 1);  // for PatchSite
  try {
    Bench bench;
    if (cases.contains("hash")) bench.Hash();
    if (cases.contains("verify")) bench.Verify();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "verified_run_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
