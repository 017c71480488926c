// The display adapter check of the main window, and its two labels.
//
// Implements: IdentifySpec::Identify, which tells whether the game can draw
// on this machine (an OpenGL context can be made current and names its
// renderer), fills the adapter's description (cut to 63 bytes) and the date
// of the driver file's creation in local time (0Y0M0D when the driver has no
// name, its file is in none of the driver folders or the file system keeps
// no creation time); FormatCardLabel and FormatDriverLabel.
//
// Does not implement: showing anything (the dialog does), choosing among
// several adapters. The check needs no window and must run before any
// browser engine object exists: with no usable driver that engine ends the
// process, so the dialog decides from this check how to start it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/adapter/adapter.h"

struct GraphicCardInfo {
  char szCardName[64];  // UTF-8, at most 63 bytes
  int nDriverYear;
  int nDriverMonth;  // 1..12
  int nDriverDay;
};

class IdentifySpec {
 public:
  // Where the check looks. The default is this machine's adapter and driver
  // folders; tests put stand-ins in.
  struct Sources {
    std::function<bool(platform::adapter::Identity*, std::string*)> identify =
        platform::adapter::identify_default_adapter;
    std::vector<std::string> driver_folders = platform::adapter::driver_folders();
    std::function<platform::adapter::DriverFile(std::string_view, const std::vector<std::string>&)>
        find_driver_file = platform::adapter::find_driver_file;
  };

  IdentifySpec() = default;
  explicit IdentifySpec(Sources sources) : sources_(std::move(sources)) {}
  virtual ~IdentifySpec();

  // Fills INFO (which the caller has zeroed) and returns true when the
  // adapter was identified; on false INFO is left as it was and the reason is
  // written to the update log.
  bool Identify(GraphicCardInfo& info);

 private:
  Sources sources_;
};

// "Currently your graphic card is <description>"
void FormatCardLabel(const GraphicCardInfo& info, char (&out)[1024]);
// ", and driver is  <year>Y<month>M<day>D version. " (two blanks after "is",
// one at the end).
void FormatDriverLabel(const GraphicCardInfo& info, char (&out)[1024]);
