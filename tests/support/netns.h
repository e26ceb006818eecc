#pragma once
// Network isolation for tests: nothing a test sends may reach a real interface.
#include <string>

namespace duztest {

// Moves the calling thread (and every thread it starts afterwards) into a new
// network namespace with only the loopback interface, up, multicast on, and a
// route for 224.0.0.0/4 over it. Returns false with the reason where the
// process may not create one (not root, no user namespaces).
bool EnterPrivateNetwork(std::string* why);

// True when the process already runs in a namespace whose only interface is
// loopback, as scripts/in-netns makes.
bool OnlyLoopbackPresent();

}  // namespace duztest

// Use at the start of every test that sends or receives datagrams.
#define DUZ_REQUIRE_PRIVATE_NETWORK()                                                    \
  do {                                                                                   \
    std::string duz_why_;                                                                \
    if (!::duztest::OnlyLoopbackPresent() && !::duztest::EnterPrivateNetwork(&duz_why_)) \
      GTEST_SKIP() << "no private network namespace: " << duz_why_;                      \
  } while (0)
