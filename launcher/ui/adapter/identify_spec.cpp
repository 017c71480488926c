// The adapter check on the adapter layer.
#include "launcher/ui/adapter/identify_spec.h"

#include <cstdio>
#include <cstring>

#include "launcher/app/update_log.h"
#include "platform/timezone/timezone.h"
#include "platform/utf8/utf8.h"

namespace {

// The calendar date, in local time, of a creation time in Unix seconds.
// INFO's date stays as it is when the time cannot be converted.
void SetLocalDate(std::int64_t seconds, std::uint32_t nanoseconds, GraphicCardInfo& info) {
  namespace tz = platform::timezone;
  tz::FileTime local = 0;
  tz::SystemTime date{};
  if (!tz::file_time_to_local_file_time(tz::file_time_from_unix(seconds, nanoseconds), &local) ||
      !tz::file_time_to_system_time(local, &date)) {
    return;
  }
  info.nDriverYear = date.year;
  info.nDriverMonth = date.month;
  info.nDriverDay = date.day;
}

}  // namespace

IdentifySpec::~IdentifySpec() = default;

bool IdentifySpec::Identify(GraphicCardInfo& info) {
  platform::adapter::Identity identity;
  std::string error;
  if (!sources_.identify(&identity, &error)) {
    WriteLogFlush("IdentifySpec::Identify() - %s\n", error.c_str());
    return false;
  }
  if (identity.renderer.empty()) {
    WriteLogFlush("IdentifySpec::Identify() - The adapter has no description.\n");
    return false;
  }

  // A letter that does not fit whole goes whole.
  const std::size_t length = platform::utf8::CutLength(identity.renderer, sizeof info.szCardName - 1);
  std::memcpy(info.szCardName, identity.renderer.data(), length);
  info.szCardName[length] = '\0';

  info.nDriverYear = info.nDriverMonth = info.nDriverDay = 0;
  const platform::adapter::DriverFile file =
      sources_.find_driver_file(identity.driver_name, sources_.driver_folders);
  if (!file.path.empty() && file.birth_seconds != 0) {
    SetLocalDate(file.birth_seconds, file.birth_nanoseconds, info);
  }
  return true;
}

void FormatCardLabel(const GraphicCardInfo& info, char (&out)[1024]) {
  // The field may lack its terminator when a caller filled it by hand.
  std::snprintf(out, sizeof out, "Currently your graphic card is %.*s",
                static_cast<int>(sizeof info.szCardName - 1), info.szCardName);
}

void FormatDriverLabel(const GraphicCardInfo& info, char (&out)[1024]) {
  std::snprintf(out, sizeof out, ", and driver is  %dY%dM%dD version. ", info.nDriverYear, info.nDriverMonth,
                info.nDriverDay);
}
