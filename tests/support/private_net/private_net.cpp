// Private network namespace for tests: unshare, "lo" up, nftables drop rule.
#include "tests/support/private_net/private_net.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/unique_fd.h"

namespace test_support {
namespace {

// Gives the calling process a network and host name of its own and changes them there.
// EnterPrivateNetwork() has to succeed first, because MakeSilent() and SetHostName() act on
// whatever namespaces the process is in at that moment. Failures pass through Fail(), which stores
// the text unless "why" is null and returns false for the caller to hand on.
bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

bool LoopbackUp(std::string* why) {
  const platform::files::UniqueFd owned(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int fd = owned.get();
  if (!owned) return Fail(why, std::string("socket: ") + std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // Saved before the message is built, since allocating strings may change errno.
  const int error = errno;
  return ok ? true : Fail(why, std::string("cannot bring lo up: ") + std::strerror(error));
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
  // The UTS namespace holds the host name, so a later SetHostName() does not rename the machine.
  if (::unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
    return Fail(why, std::string("unshare of the network namespace not permitted: ") +
                         std::strerror(errno));
  }
  return LoopbackUp(why);
}

bool MakeSilent(const std::string& address, std::string* why) {
  // The rule lives in this namespace only; it goes with the process.
  const std::string command =
      "nft add table ip qvtest && "
      "nft add chain ip qvtest input '{ type filter hook input priority 0; }' && "
      "nft add rule ip qvtest input ip daddr " + address + " icmp type echo-request drop";
  // The parentheses make the redirection cover all three nft calls; the && chain stops at the
  // first that fails and passes its status on.
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) {
    return Fail(why, "nft cannot add the drop rule (is nftables installed?)");
  }
  return true;
}

bool SetHostName(const std::string& name, std::string* why) {
  if (::sethostname(name.c_str(), name.size()) != 0) {
    return Fail(why, std::string("sethostname: ") + std::strerror(errno));
  }
  return true;
}

}  // namespace test_support
