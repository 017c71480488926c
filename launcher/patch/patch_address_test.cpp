#include "launcher/patch/patch_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kNoHost[] = "has no host";
constexpr char kBadPort[] = "has a bad port number";
constexpr char kBadIpv6[] = "has a bad IPv6 address in brackets";
constexpr char kBlank[] = "holds a blank or a control character";
constexpr char kQuery[] = "holds '?' or '#'";
constexpr char kNotHttp[] =
    "must begin with \"http://\" (the launcher takes the host from the seventh character)";
constexpr char kNoSlash[] = "must end with \"/\" (the runs append \"version\" to it)";

// Every address once as a patch address and once as a version address:
// quorvanel-mkpatch and quorvanel-patch take the same hosts and ports.
TEST(PatchAddress, PatchAndVersionAddressesTakeTheSameHostsAndPorts) {
  struct Row {
    std::string url;
    std::string patch_problem;    // empty: accepted
    std::string version_problem;  // empty: accepted
  };
  const Row rows[] = {
      {"http://patch.example/patch/", "", ""},
      {"http://127.0.0.1:8080/", "", ""},
      {"http://h:65535/", "", ""},
      // IPv6 literals, as libcurl fetches them; IPv6-only mirrors exist.
      {"http://[::1]:8080/", "", ""},
      {"http://[2001:db8::7]/patch/", "", ""},
      {"https://[::1]/version/", kNotHttp, ""},
      {"http://[::1]:8080/patch", "", kNoSlash},
      {"http://h", "", kNoSlash},
      // Hosts neither takes.
      {"http:///v/", kNoHost, kNoHost},
      {"http://:8080/v/", kNoHost, kNoHost},
      {"http://[]/v/", kNoHost, kNoHost},
      {"http://::1/v/", kNoHost, kNoHost},            // IPv6 without brackets
      {"http://2001:db8::7/v/", kBadPort, kBadPort},  // read as host "2001"
      {"http://[::1/v/", "has a '[' without its ']'", "has a '[' without its ']'"},
      {"http://[patch.example]/v/", kBadIpv6, kBadIpv6},
      {"http://[fe80::1%25eth0]/v/", kBadIpv6, kBadIpv6},  // a zone only means something on one machine
      {"http://[::1]x/v/", kBadPort, kBadPort},
      {"http://a]b/v/", "needs a host name, an IPv4 address or an IPv6 address in brackets",
       "needs a host name, an IPv4 address or an IPv6 address in brackets"},
      {"http://user@h/v/", "holds a user name; give host[:port] only",
       "holds a user name; give host[:port] only"},
      // Ports.
      {"http://h:/v/", kBadPort, kBadPort},
      {"http://h:0/v/", kBadPort, kBadPort},
      {"http://h:65536/v/", kBadPort, kBadPort},
      {"http://h:80x/v/", kBadPort, kBadPort},
      {"http://h:+80/v/", kBadPort, kBadPort},
      {"http://[::1]:/v/", kBadPort, kBadPort},
      // Characters no fetch would take, and what would swallow the names the client appends.
      {"http://h/my folder/", kBlank, kBlank},
      {"http://h/v/\n", kBlank, kBlank},
      {"http://h/v/?x=/", kQuery, kQuery},
      {"http://h/v#/", kQuery, kQuery},
      // Schemes.
      {"ftp://h/v/", kNotHttp, "must begin with \"http://\" or \"https://\""},
      {"HTTP://h/v/", kNotHttp, "must begin with \"http://\" or \"https://\""},
      {"", kNotHttp, "must begin with \"http://\" or \"https://\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(patch_format::PatchAddressProblem(row.url), row.patch_problem) << row.url;
    EXPECT_EQ(patch_format::VersionAddressProblem(row.url), row.version_problem) << row.url;
  }
}

}  // namespace
