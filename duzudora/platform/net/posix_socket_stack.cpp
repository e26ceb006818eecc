/*
 * Provides UDP sockets, a wake-up and a Select on top of Linux system calls, turning failed calls
 * into ESocketError with the errno value. A receiving thread passes its sockets and a wake-up to
 * Select, then calls the non-blocking ReceiveFrom on the sockets it returns. An empty result from
 * Select means that the wake-up was signalled. Besides data, ReceiveFrom collects the kernel's
 * drop count, which KernelDrops then reports.
 */
#include "duzudora/platform/net/posix_socket_stack.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace duzudora {

namespace {

// Takes the error as a value because errno can change with the next library call. The text looks
// like "bind failed: Address already in use (98)".
[[noreturn]] void RaiseErrno(const std::string& aWhat, int aError) {
  throw ESocketError(aWhat + " failed: " + std::strerror(aError) + " (" + std::to_string(aError) + ")",
                     aError);
}

// inet_pton wants all four decimal parts, so "10.1" is refused. The result is in network byte
// order and goes into socket structures without htonl.
in_addr ParseIPv4(const std::string& aIP) {
  in_addr addr{};
  if (::inet_pton(AF_INET, aIP.c_str(), &addr) != 1)
    throw ESocketError("Invalid IPv4 address: \"" + aIP + "\"");
  return addr;
}

std::string IPv4Text(const in_addr& aAddr) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &aAddr, text, sizeof text);
  return text;
}

class PosixWakeup final : public ISocketWakeup {
 public:
  // The counter starts at 0, so the descriptor is not readable until Signal writes to it. Being
  // non-blocking, it cannot hold up Signal.
  PosixWakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) RaiseErrno("eventfd", errno);
  }
  ~PosixWakeup() override { ::close(fd_); }
  void Signal() override {
    // Set before the write, so a thread woken through the descriptor already sees Signalled() as
    // true.
    signalled_.store(true);
    const uint64_t one = 1;
    // Never read: the descriptor stays readable, so every later poll ends too.
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  bool Signalled() const override { return signalled_.load(); }
  int Fd() const { return fd_; }

 private:
  const int fd_;
  std::atomic<bool> signalled_{false};
};

// Calls hold the descriptor shared, Close exclusively, so a descriptor is
// never closed under a call of another thread (and never reused by one).
class PosixUDPSocket final : public IUDPSocket {
 public:
  PosixUDPSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {
    if (fd_ < 0) RaiseErrno("socket", errno);
  }
  ~PosixUDPSocket() override {
    // After Close the descriptor is -1 and is not closed a second time.
    if (fd_ >= 0) ::close(fd_);
  }

  void SetReuseAddress(bool aOn) override {
    std::shared_lock lock(mutex_);
    SetOption(SOL_SOCKET, SO_REUSEADDR, aOn ? 1 : 0, "setsockopt(SO_REUSEADDR)");
  }

  void SetReceiveBuffer(int32_t aBytes) override {
    std::shared_lock lock(mutex_);
    CheckOpen();
    // Beyond the system's limit only with the right to raise it.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &aBytes, sizeof aBytes) != 0)
      SetOption(SOL_SOCKET, SO_RCVBUF, aBytes, "setsockopt(SO_RCVBUF)");
    // Asks the kernel to attach its drop count to received datagrams; without it ReceiveFrom finds
    // no count and KernelDrops stays 0.
    SetOption(SOL_SOCKET, SO_RXQ_OVFL, 1, "setsockopt(SO_RXQ_OVFL)");
  }

  uint32_t KernelDrops() const override { return drops_.load(); }

  void Bind(const std::string& aLocalIP, uint16_t aPort) override {
    // Parsed before anything else, so a malformed address throws with the socket untouched.
    const in_addr local = ParseIPv4(aLocalIP);
    // Exclusive because boundIP_ is written below, while GetBinding reads it under the shared
    // lock.
    std::unique_lock lock(mutex_);
    CheckOpen();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(aPort);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) RaiseErrno("bind", errno);
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0)
      RaiseErrno("setsockopt(IP_MULTICAST_IF)", errno);
    SetOption(IPPROTO_IP, IP_MULTICAST_ALL, 0, "setsockopt(IP_MULTICAST_ALL)");
    // Set last, once every step has succeeded; until then GetBinding reports the kernel's own
    // address.
    boundIP_ = aLocalIP;
  }

  void GetBinding(std::string& aIP, uint16_t& aPort) override {
    std::shared_lock lock(mutex_);
    CheckOpen();
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      RaiseErrno("getsockname", errno);
    // The wildcard address that getsockname would give after Bind is replaced by the interface
    // address. The port does come from the kernel, so Bind with port 0 yields the number it chose.
    aIP = boundIP_.empty() ? IPv4Text(addr.sin_addr) : boundIP_;
    aPort = ntohs(addr.sin_port);
  }

  void JoinGroup(const std::string& aGroupIP, const std::string& aLocalIP) override {
    Membership(IP_ADD_MEMBERSHIP, aGroupIP, aLocalIP, "setsockopt(IP_ADD_MEMBERSHIP)");
  }
  void LeaveGroup(const std::string& aGroupIP, const std::string& aLocalIP) override {
    Membership(IP_DROP_MEMBERSHIP, aGroupIP, aLocalIP, "setsockopt(IP_DROP_MEMBERSHIP)");
  }

  void SendTo(const std::string& aIP, uint16_t aPort, std::span<const uint8_t> aData) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ParseIPv4(aIP);
    to.sin_port = htons(aPort);
    std::shared_lock lock(mutex_);
    CheckOpen();
    ssize_t sent;
    // A signal may interrupt the call before anything is sent, so it is repeated. No loop for the
    // remainder is needed, as a datagram goes out whole or not at all.
    do {
      sent = ::sendto(fd_, aData.data(), aData.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) RaiseErrno("sendto", errno);
  }

  int32_t ReceiveFrom(void* aBuffer, int32_t aSize, std::string* aFromIP, uint16_t* aFromPort) override {
    std::shared_lock lock(mutex_);
    CheckOpen();
    sockaddr_in from{};
    iovec data{aBuffer, aSize < 0 ? 0 : static_cast<size_t>(aSize)};
    // Room for one 32-bit drop count, aligned because the kernel writes a cmsghdr at its start.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
      // MSG_DONTWAIT keeps the shared lock from being held during a wait, which would block Close
      // until a datagram came. A datagram longer than aSize is cut, and its rest is discarded.
      n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      // An empty queue is no error: -1 tells it apart from an empty datagram, which returns 0.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
      RaiseErrno("recvfrom", errno);
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
          c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
        uint32_t drops;
        // Copied bytewise, since the payload need not be aligned for a uint32_t. The kernel sends
        // a running total for the socket, so it replaces the old value and is not added to it.
        std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
        drops_.store(drops);
      }
    }
    if (aFromIP) *aFromIP = IPv4Text(from.sin_addr);
    if (aFromPort) *aFromPort = ntohs(from.sin_port);
    return static_cast<int32_t>(n);
  }

  void Close() override {
    // Waits for calls in progress on other threads to finish; later ones fail in CheckOpen.
    std::unique_lock lock(mutex_);
    CheckOpen();
    ::close(fd_.exchange(-1));
  }
  bool Closed() const override { return fd_.load() < 0; }

  // The descriptor for a poll; -1 once closed (poll skips it).
  int PollFd() const { return fd_.load(); }

 private:
  // Call with mutex_ held, shared or exclusive, or the descriptor could be closed right after the
  // check.
  void CheckOpen() const {
    if (fd_ < 0) throw ESocketError("Socket is closed");
  }
  void SetOption(int aLevel, int aName, int aValue, const char* aWhat) {
    CheckOpen();
    if (::setsockopt(fd_, aLevel, aName, &aValue, sizeof aValue) != 0) RaiseErrno(aWhat, errno);
  }
  // Both addresses are parsed before locking, so a malformed one is reported even on a closed
  // socket.
  void Membership(int aOption, const std::string& aGroupIP, const std::string& aLocalIP, const char* aWhat) {
    ip_mreq request{};
    request.imr_multiaddr = ParseIPv4(aGroupIP);
    request.imr_interface = ParseIPv4(aLocalIP);
    std::shared_lock lock(mutex_);
    CheckOpen();
    if (::setsockopt(fd_, IPPROTO_IP, aOption, &request, sizeof request) != 0) RaiseErrno(aWhat, errno);
  }

  mutable std::shared_mutex mutex_;
  // Atomic so that Closed and PollFd can read it without the lock.
  std::atomic<int> fd_;
  std::atomic<uint32_t> drops_{0};
  std::string boundIP_;
};

}  // namespace

IUDPSocketPtr PosixSocketStack::NewUDPSocket() { return std::make_shared<PosixUDPSocket>(); }

ISocketWakeupPtr PosixSocketStack::NewWakeup() { return std::make_shared<PosixWakeup>(); }

std::vector<IUDPSocketPtr> PosixSocketStack::Select(const std::vector<IUDPSocketPtr>& aSockets,
                                                    const ISocketWakeupPtr& aWakeup) {
  auto* wakeup = dynamic_cast<PosixWakeup*>(aWakeup.get());
  if (!wakeup) throw ESocketError("Select: not a wake-up of this stack");
  std::vector<pollfd> fds;
  fds.reserve(aSockets.size() + 1);
  // The wake-up takes slot 0, so aSockets[i] sits at fds[i + 1]; the loop over the results undoes
  // this shift.
  fds.push_back({wakeup->Fd(), POLLIN, 0});
  for (const auto& s : aSockets) {
    auto* socket = dynamic_cast<PosixUDPSocket*>(s.get());
    if (!socket) throw ESocketError("Select: not a socket of this stack");
    fds.push_back({socket->PollFd(), POLLIN, 0});
  }
  int n;
  do {
    // The timeout of -1 waits without limit.
    n = ::poll(fds.data(), fds.size(), -1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseErrno("poll", errno);
  std::vector<IUDPSocketPtr> readable;
  // A wake-up takes precedence: sockets that are readable too are left for a later call.
  if (fds[0].revents != 0) return readable;
  for (size_t i = 1; i < fds.size(); ++i) {
    // POLLERR counts as readable so that the following ReceiveFrom fetches the pending error and
    // raises it. POLLNVAL means the number no longer names an open descriptor.
    if (fds[i].revents & (POLLIN | POLLERR))
      readable.push_back(aSockets[i - 1]);
    else if (fds[i].revents & POLLNVAL)
      throw ESocketError("Select: socket is closed");
  }
  return readable;
}

std::vector<std::string> PosixSocketStack::LocalIPv4Addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) RaiseErrno("getifaddrs", errno);
  std::vector<std::string> result;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // ifa_addr is null for an interface without an address, so that test must come first. An
    // interface with two IPv4 addresses has two entries and adds both.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    // Keeps only interfaces that are up and capable of multicast, which on Linux usually leaves
    // out loopback.
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_MULTICAST)) continue;
    result.push_back(IPv4Text(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr));
  }
  ::freeifaddrs(list);
  return result;
}

}  // namespace duzudora
