// A private network for tests: loopback only, hosts that never answer.
//
// EnterPrivateNetwork() moves the calling process into new network and UTS
// namespaces (unshare; needs root or CAP_SYS_ADMIN), brings "lo" up, and so
// leaves the machine's own network and host name untouched. Call it only in
// a process of its own, e.g. a test that begins with QUORVANEL_IN_OWN_FOLDER().
// In it, MakeSilent("127.0.0.2") adds an nftables input rule that drops echo
// requests to that address (127.0.0.1 still answers), and SetHostName() sets
// the name that gethostname() returns. Each returns false with WHY filled
// when the system does not permit it; tests then skip with that text.
#pragma once

#include <string>

namespace test_support {

bool EnterPrivateNetwork(std::string* why);
bool MakeSilent(const std::string& address, std::string* why);
bool SetHostName(const std::string& name, std::string* why);

}  // namespace test_support
