// The help page's address.
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/app/update_log.h"
#include "launcher/ui/start/program_start.h"
#include "platform/ascii_case/ascii_case.h"

namespace {

constexpr std::string_view kHelpPagePath = "/errors/failed-process-start";

// An http or https address with a host, and nothing that would move the
// page's path out of the path: no query, fragment, blank or control byte.
// The address goes to whatever program the desktop opens it with, so no
// other scheme may come in through the environment.
bool IsWebSite(std::string_view site) {
  std::size_t host;
  if (platform::ascii_case::StartsWithNoCase(site, "https://")) {
    host = 8;
  } else if (platform::ascii_case::StartsWithNoCase(site, "http://")) {
    host = 7;
  } else {
    return false;
  }
  if (host >= site.size() || site[host] == '/') return false;
  for (const char c : site) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '#') return false;
  }
  return true;
}

}  // namespace

std::string HelpPageUrl() {
  std::string site = QUORVANEL_HELP_SITE;
  if (const char* override_site = std::getenv("QUORVANEL_HELP_SITE");
      override_site != nullptr && override_site[0] != '\0') {
    if (IsWebSite(override_site)) {
      site = override_site;
    } else {
      WriteLogFlush("QUORVANEL_HELP_SITE is not an http or https address: using %s\n", site.c_str());
    }
  }
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + std::string(kHelpPagePath);
}
