// The machine's socket stack, inside the test's own network namespace.
#include "duzudora/platform/net/posix_socket_stack.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/support/netns.h"

namespace duzudora {
namespace {

constexpr char kGroup[] = "239.255.254.3";

// Binds to loopback with port 0, so the system picks a free port, and GetBinding hands it back
// through aPort. Callers need that port to address the socket, and no test depends on a fixed
// number being free.
IUDPSocketPtr BoundSocket(ISocketStack& aStack, uint16_t& aPort) {
  IUDPSocketPtr s = aStack.NewUDPSocket();
  s->SetReuseAddress(true);
  s->Bind("127.0.0.1", 0);
  std::string ip;
  s->GetBinding(ip, aPort);
  EXPECT_EQ(ip, "127.0.0.1") << "the interface address is reported as bound";
  EXPECT_NE(aPort, 0);
  return s;
}

// Blocks in Select until the socket is readable, then takes one datagram of at most 100 bytes. The
// wake-up must not be signalled, or Select returns an empty list and the size check fails.
std::vector<uint8_t> ReceiveOne(ISocketStack& aStack, const IUDPSocketPtr& aSocket,
                                const ISocketWakeupPtr& aWakeup, std::string* aFrom = nullptr,
                                uint16_t* aFromPort = nullptr) {
  const auto readable = aStack.Select({aSocket}, aWakeup);
  EXPECT_EQ(readable.size(), 1u);
  std::vector<uint8_t> buffer(100);
  const int32_t n = aSocket->ReceiveFrom(buffer.data(), 100, aFrom, aFromPort);
  // A failed read gives a negative count, which cast to size_t would ask for a huge buffer; it
  // becomes an empty result instead.
  buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return buffer;
}

TEST(PosixSocketStack, LocalAddressesAreMulticastInterfaces) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  PosixSocketStack stack;
  EXPECT_EQ(stack.LocalIPv4Addresses(), std::vector<std::string>{"127.0.0.1"})
      << "loopback counts once multicast is on for it";
}

TEST(PosixSocketStack, GroupMembersReceiveUntilTheyLeave) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  PosixSocketStack stack;
  uint16_t memberPort = 0, senderPort = 0;
  IUDPSocketPtr member = BoundSocket(stack, memberPort);
  IUDPSocketPtr sender = BoundSocket(stack, senderPort);
  ISocketWakeupPtr wakeup = stack.NewWakeup();
  member->JoinGroup(kGroup, "127.0.0.1");

  const std::vector<uint8_t> first{1, 2, 3};
  sender->SendTo(kGroup, memberPort, first);
  std::string from;
  uint16_t fromPort = 0;
  EXPECT_EQ(ReceiveOne(stack, member, wakeup, &from, &fromPort), first);
  EXPECT_EQ(from, "127.0.0.1");
  EXPECT_EQ(fromPort, senderPort);
  // Reading with no buffer returns -1 at once on a drained socket, so this checks for a duplicate
  // delivery without waiting.
  EXPECT_EQ(member->ReceiveFrom(nullptr, 0), -1) << "nothing more is waiting";

  // After leaving, a group datagram no longer arrives: the unicast marker
  // sent after it is the next one received.
  member->LeaveGroup(kGroup, "127.0.0.1");
  // Both datagrams go to the same port, so only the membership decides whether the 9 arrives.
  // Without the marker, proving that nothing came would need a timeout.
  sender->SendTo(kGroup, memberPort, std::vector<uint8_t>{9});
  sender->SendTo("127.0.0.1", memberPort, std::vector<uint8_t>{7});
  EXPECT_EQ(ReceiveOne(stack, member, wakeup), std::vector<uint8_t>{7});
  EXPECT_THROW(member->LeaveGroup(kGroup, "127.0.0.1"), ESocketError) << "not a member any more";
}

TEST(PosixSocketStack, WakeupEndsAWaitingSelect) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  PosixSocketStack stack;
  uint16_t port = 0;
  IUDPSocketPtr s = BoundSocket(stack, port);
  ISocketWakeupPtr wakeup = stack.NewWakeup();
  // Nobody sends to this socket, so only the wake-up can end the Select. Signal may run before or
  // after the other thread enters Select; both orders must work, because the signal persists.
  auto waiting = std::async(std::launch::async, [&] { return stack.Select({s}, wakeup); });
  wakeup->Signal();
  EXPECT_TRUE(waiting.get().empty());
  EXPECT_TRUE(wakeup->Signalled());
  EXPECT_TRUE(stack.Select({s}, wakeup).empty()) << "a signalled wake-up stays signalled";
}

TEST(PosixSocketStack, ClosedSocketsAndBadAddressesRaise) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  PosixSocketStack stack;
  IUDPSocketPtr s = stack.NewUDPSocket();
  EXPECT_THROW(s->Bind("not an address", 0), ESocketError);
  EXPECT_THROW(s->JoinGroup(kGroup, "192.0.2.1"), ESocketError) << "no interface has that address";
  s->Close();
  EXPECT_TRUE(s->Closed());
  // Once closed, the socket raises on further use, and a second Close counts as such use.
  EXPECT_THROW(s->SendTo(kGroup, 1, std::vector<uint8_t>{1}), ESocketError);
  EXPECT_THROW(s->LeaveGroup(kGroup, "127.0.0.1"), ESocketError);
  EXPECT_THROW(s->Close(), ESocketError);
}

}  // namespace
}  // namespace duzudora
