#pragma once
// The machine's socket stack over POSIX IPv4 sockets.
//
// Linux differs from Windows in two ways hidden here: a socket bound to a
// unicast address does not receive datagrams sent to a multicast group, so
// Bind binds to the wildcard address, points IP_MULTICAST_IF at the
// interface, switches IP_MULTICAST_ALL off (only groups joined on this
// socket arrive) and reports the interface address as bound; and closing a
// socket does not wake a poll in another thread, so Select also watches a
// wake-up descriptor (an eventfd).
#include "duzudora/platform/net/socket_stack.h"

namespace duzudora {

class PosixSocketStack final : public ISocketStack {
 public:
  IUDPSocketPtr NewUDPSocket() override;
  ISocketWakeupPtr NewWakeup() override;
  std::vector<IUDPSocketPtr> Select(const std::vector<IUDPSocketPtr>& aSockets,
                                    const ISocketWakeupPtr& aWakeup) override;
  std::vector<std::string> LocalIPv4Addresses() override;
};

}  // namespace duzudora
