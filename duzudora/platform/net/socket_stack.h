#pragma once
// The program's IPv4 UDP socket stack: sockets that bind to a local
// interface address, join and leave multicast groups on it, send and receive
// datagrams, a wait over a list of sockets that a wake-up ends, and the list
// of local IPv4 addresses. The process uses one stack at a time: the
// machine's by default, a scripted one in tests (fake_socket_stack.h).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

// A failed socket call; ErrorCode is the system's error number (0 when the
// failure is the stack's own, such as a closed socket or a bad address).
class ESocketError : public Exception {
 public:
  ESocketError(std::string message, int32_t errorCode = 0)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const noexcept override { return "ESocketError"; }
  int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};

class IUDPSocket {
 public:
  virtual ~IUDPSocket() = default;
  virtual void SetReuseAddress(bool aOn) = 0;
  // Asks for a receive buffer of at least aBytes (as far as the system
  // allows) and has the system count what it drops for want of room.
  virtual void SetReceiveBuffer(int32_t aBytes) = 0;
  // Datagrams the system dropped on this socket so far, as last reported
  // with a received datagram (0 where it does not say).
  virtual uint32_t KernelDrops() const = 0;
  // Binds to the interface with address aLocalIP; port 0 lets the system
  // pick one. Datagrams sent from the socket leave through that interface,
  // and group datagrams arrive only for groups joined on this socket.
  virtual void Bind(const std::string& aLocalIP, uint16_t aPort) = 0;
  // The interface address given to Bind and the port the socket holds.
  virtual void GetBinding(std::string& aIP, uint16_t& aPort) = 0;
  virtual void JoinGroup(const std::string& aGroupIP, const std::string& aLocalIP) = 0;
  virtual void LeaveGroup(const std::string& aGroupIP, const std::string& aLocalIP) = 0;
  virtual void SendTo(const std::string& aIP, uint16_t aPort, std::span<const uint8_t> aData) = 0;
  // One datagram, cut to aSize bytes; -1 when none is waiting. The sender
  // is filled in where asked for.
  virtual int32_t ReceiveFrom(void* aBuffer, int32_t aSize, std::string* aFromIP = nullptr,
                              uint16_t* aFromPort = nullptr) = 0;
  // Every call after Close raises ESocketError, a second Close too.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
};
using IUDPSocketPtr = std::shared_ptr<IUDPSocket>;

// Ends a Select in another thread; stays signalled once signalled.
class ISocketWakeup {
 public:
  virtual ~ISocketWakeup() = default;
  virtual void Signal() = 0;
  virtual bool Signalled() const = 0;
};
using ISocketWakeupPtr = std::shared_ptr<ISocketWakeup>;

class ISocketStack {
 public:
  virtual ~ISocketStack() = default;
  // A new IPv4 datagram socket (protocol UDP).
  virtual IUDPSocketPtr NewUDPSocket() = 0;
  virtual ISocketWakeupPtr NewWakeup() = 0;
  // Waits without time limit until one of aSockets is readable or aWakeup
  // is signalled; the readable ones, in list order (none after a wake-up).
  // Only wakeups of this stack may be passed.
  virtual std::vector<IUDPSocketPtr> Select(const std::vector<IUDPSocketPtr>& aSockets,
                                            const ISocketWakeupPtr& aWakeup) = 0;
  // The IPv4 addresses of the interfaces that are up and multicast-capable,
  // as dotted text, in the system's order.
  virtual std::vector<std::string> LocalIPv4Addresses() = 0;
};
using ISocketStackPtr = std::shared_ptr<ISocketStack>;

// The stack in use: a holder keeps it alive (its "use of the stack") even
// after another one has been installed.
ISocketStackPtr GetSocketStack();
// Installs aStack (nullptr: the machine's); returns the previous one.
ISocketStackPtr SetSocketStack(ISocketStackPtr aStack);

// Installs a stack for a scope and puts the previous one back at its end.
class TScopedSocketStack {
 public:
  explicit TScopedSocketStack(ISocketStackPtr aStack) : previous_(SetSocketStack(std::move(aStack))) {}
  ~TScopedSocketStack() { SetSocketStack(std::move(previous_)); }
  TScopedSocketStack(const TScopedSocketStack&) = delete;
  TScopedSocketStack& operator=(const TScopedSocketStack&) = delete;

 private:
  ISocketStackPtr previous_;
};

}  // namespace duzudora
