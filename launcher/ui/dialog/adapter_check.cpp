// AdapterCheck: the adapter check on a thread of its own.
#include "launcher/ui/dialog/adapter_check.h"

#include <cstring>
#include <system_error>

AdapterCheck::AdapterCheck() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: the check runs when its result is asked for.
  }
}

AdapterCheck::~AdapterCheck() {
  if (thread_.joinable()) thread_.join();
}

void AdapterCheck::Run() {
  ran_ = true;
  GraphicCardInfo info{};
  identified_ = spec_.Identify(info);
  if (!identified_) return;
  FormatCardLabel(info, card_);
  FormatDriverLabel(info, driver_);
}

bool AdapterCheck::Result(char (&card)[1024], char (&driver)[1024]) {
  if (thread_.joinable()) thread_.join();
  if (!ran_) Run();
  if (!identified_) return false;
  std::memcpy(card, card_, sizeof card);
  std::memcpy(driver, driver_, sizeof driver);
  return true;
}
