// Costs of the registry store on a temporary file: one read and one write on
// an open key, the open-read-close that the launcher's ReadRegValue does for
// every value, and the open-write-close of a program that writes one value
// while no other program holds the store (the update run storing its
// version): the close is the store's last one.
#include "platform/registry/registry.h"
#include "tests/support/temp_registry/temp_registry.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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
