#pragma once
// A scripted socket stack for tests: nothing reaches the network. Sockets get
// ports from 50000 upwards; what they send is recorded (and can be answered
// through a hook); tests deliver datagrams to them and script failures.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/platform/net/socket_stack.h"

namespace duzudora {

struct TFakeDatagram {
  std::string FromIP;
  uint16_t FromPort = 0;
  std::string ToIP;
  uint16_t ToPort = 0;
  std::vector<uint8_t> Bytes;
};

class FakeSocketStack final : public ISocketStack {
 public:
  struct State;

  FakeSocketStack();
  ~FakeSocketStack() override;

  void SetLocalIPv4Addresses(std::vector<std::string> aAddresses);
  // The call (by its name in Calls(): "Bind", "JoinGroup", "LeaveGroup",
  // "SendTo", "Close") of sockets bound to, or joining on, aLocalIP raises
  // ESocketError with aErrorCode (by default EADDRNOTAVAIL).
  void ScriptFailure(const std::string& aLocalIP, const std::string& aCall, int32_t aErrorCode = 99);
  // The next Select raises ESocketError with aMessage.
  void FailNextSelect(const std::string& aMessage);
  // Called on the sending thread after each recorded send, outside the
  // stack's lock (it may Deliver).
  void SetSendHook(std::function<void(const TFakeDatagram&)> aHook);

  // Queues a datagram on every open socket bound to aPort: for a multicast
  // address only those that joined it, else those bound to aToIP. The
  // number of sockets reached.
  int32_t Deliver(const std::string& aToIP, uint16_t aPort, std::vector<uint8_t> aBytes,
                  const std::string& aFromIP = "198.51.100.1", uint16_t aFromPort = 53535);

  // The system's count of datagrams dropped for want of buffer room on the
  // sockets bound to aPort (it wraps at 2^32); they report it with each
  // datagram received from now on.
  void SetSystemDrops(uint16_t aPort, uint32_t aTotal);

  std::vector<TFakeDatagram> Sent();
  // True once at least aCount datagrams were sent (waits up to aTimeoutMs).
  bool WaitForSent(size_t aCount, uint32_t aTimeoutMs);
  // Socket calls in order, e.g. "Bind(10.0.0.1,0)", "JoinGroup(239.255.254.3,10.0.0.1)",
  // "LeaveGroup(239.255.254.3,10.0.0.1)", "Close(50000)".
  std::vector<std::string> Calls();
  // Datagrams queued on the socket with that port and not received yet.
  size_t Pending(uint16_t aPort);
  // Selects begun so far, and how many are waiting now.
  int32_t SelectCount();
  int32_t SelectsWaiting();
  int32_t OpenSocketCount();

  IUDPSocketPtr NewUDPSocket() override;
  ISocketWakeupPtr NewWakeup() override;
  std::vector<IUDPSocketPtr> Select(const std::vector<IUDPSocketPtr>& aSockets,
                                    const ISocketWakeupPtr& aWakeup) override;
  std::vector<std::string> LocalIPv4Addresses() override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace duzudora
