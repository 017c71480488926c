// Costs of the registry store on a temporary file: one read and one write on
// an open key, the open-read-close that the launcher's ReadRegValue does for
// every value, and the open-write-close of a program that writes one value
// while no other program holds the store (the update run storing its
// version): the close is the store's last one. Also the check every open
// makes of the store file against its header, and its share of an
// open-read-close (goal: under 5%).
#include "platform/registry/registry.h"
#include "platform/registry/store.h"
#include "tests/support/temp_registry/temp_registry.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reg = platform::registry;

namespace {

constexpr const char* kKey = "Software\\Derumo\\Quorvanel_LF";

// The launcher's key holding a version; a store that fails ends the benchmark
// with the reason instead of timing error paths.
reg::Key open_with_version(benchmark::State& state) {
  reg::Key key;
  const std::string version = "1.0.5";
  reg::Status status = reg::Key::create(reg::Root::CurrentUser, kKey, key);
  if (status == reg::kSuccess) {
    status = key.set_narrow("UpdateVersion", reg::kSz, reinterpret_cast<const std::uint8_t*>(version.data()),
                            static_cast<std::uint32_t>(version.size()));
  }
  if (status != reg::kSuccess) {
    state.SkipWithError((reg::status_text(status) + " " + reg::last_store_error()).c_str());
  }
  return key;
}

void QueryOnOpenKey(benchmark::State& state) {
  test_support::TempRegistry registry;
  reg::Key key = open_with_version(state);
  std::uint8_t buffer[260];
  for (auto _ : state) {
    std::uint32_t size = sizeof buffer;
    benchmark::DoNotOptimize(key.query_narrow("UpdateVersion", nullptr, buffer, &size));
  }
}
BENCHMARK(QueryOnOpenKey);

void SetDwordOnOpenKey(benchmark::State& state) {
  test_support::TempRegistry registry;
  reg::Key key = open_with_version(state);
  std::uint32_t value = 0;
  for (auto _ : state) {
    ++value;
    benchmark::DoNotOptimize(
        key.set("widthPixel", reg::kDword, reinterpret_cast<const std::uint8_t*>(&value), 4));
  }
}
BENCHMARK(SetDwordOnOpenKey);

void OpenQueryClose(benchmark::State& state) {
  test_support::TempRegistry registry;
  reg::Key keep_open = open_with_version(state);  // as another program holding the store
  std::uint8_t buffer[260];
  for (auto _ : state) {
    reg::Key key;
    reg::Key::create(reg::Root::CurrentUser, kKey, key);
    std::uint32_t size = sizeof buffer;
    benchmark::DoNotOptimize(key.query_narrow("UpdateVersion", nullptr, buffer, &size));
  }
}
BENCHMARK(OpenQueryClose);

// The file check of every open, on an open store as OpenQueryClose's opens
// find it.
void OpenCheck(benchmark::State& state) {
  test_support::TempRegistry registry;
  reg::Key keep_open = open_with_version(state);
  std::unique_ptr<reg::Store> store;
  if (const reg::Status status = reg::Store::open(store); status != reg::kSuccess) {
    state.SkipWithError(reg::last_store_error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(store->check_file());
}
BENCHMARK(OpenCheck);

void OpenWriteCloseAlone(benchmark::State& state) {
  test_support::TempRegistry registry;
  open_with_version(state);
  std::uint32_t value = 0;
  for (auto _ : state) {
    reg::Key key;
    reg::Key::create(reg::Root::CurrentUser, kKey, key);
    ++value;
    benchmark::DoNotOptimize(
        key.set("widthPixel", reg::kDword, reinterpret_cast<const std::uint8_t*>(&value), 4));
  }
}
BENCHMARK(OpenWriteCloseAlone);

// The same open-read-close while no other program holds the store, after the
// writes of OpenWriteCloseAlone: the first connection sets the store's
// shared index up again from its write-ahead log.
void OpenQueryCloseAlone(benchmark::State& state) {
  test_support::TempRegistry registry;
  open_with_version(state);
  for (std::uint32_t value = 0; value < 2000; ++value) {
    reg::Key key;
    reg::Key::create(reg::Root::CurrentUser, kKey, key);
    key.set("widthPixel", reg::kDword, reinterpret_cast<const std::uint8_t*>(&value), 4);
  }
  std::uint8_t buffer[260];
  for (auto _ : state) {
    reg::Key key;
    reg::Key::create(reg::Root::CurrentUser, kKey, key);
    std::uint32_t size = sizeof buffer;
    benchmark::DoNotOptimize(key.query_narrow("UpdateVersion", nullptr, buffer, &size));
  }
}
BENCHMARK(OpenQueryCloseAlone);

}  // namespace

namespace {

// The console's table, and each benchmark's CPU time per iteration kept (the
// median where there are repetitions).
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name.empty() || run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto check = reporter.times.find("OpenCheck");
  const auto call = reporter.times.find("OpenQueryClose");
  if (check != reporter.times.end() && call != reporter.times.end() && call->second > 0) {
    const double share = 100.0 * check->second / call->second;
    std::printf("open check / open-read-close: %.1f%% (goal < 5%%) %s\n", share,
                share < 5 ? "met" : "NOT MET");
  }
  benchmark::Shutdown();
  return 0;
}
