/*
 * Simulates a UDP network in memory, with one State shared by the stack, its sockets and its
 * wake-ups and guarded by a single mutex. Deliver queues datagrams on matching sockets, Select
 * waits on a condition variable until something happens, and ReceiveFrom takes the datagrams off
 * again. Socket calls such as Bind, SendTo and Close first pass through State::Fail, which raises
 * scripted errors before the socket changes. Whatever can end a wait changes the state under the
 * lock and notifies after releasing it.
 */
#include "duzudora/platform/net/fake_socket_stack.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace duzudora {

namespace {

bool IsMulticast(const std::string& aIP) {
  const auto dot = aIP.find('.');
  const int first = dot == std::string::npos ? -1 : std::atoi(aIP.substr(0, dot).c_str());
  return first >= 224 && first <= 239;
}

}  // namespace

// Sockets and wake-ups hold this through a shared_ptr, so it outlives the stack while one of them
// remains. The mutex also guards the fields of each Socket and the flag of each FakeWakeup.
struct FakeSocketStack::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> addresses;
  // Entries stay after use, so a scripted call fails each time it is made.
  std::map<std::pair<std::string, std::string>, int32_t> failures;  // (local IP, call) -> error code
  std::string selectFailure;
  std::function<void(const TFakeDatagram&)> sendHook;
  std::vector<TFakeDatagram> sent;
  std::vector<std::string> calls;
  uint16_t nextPort = 50000;
  int32_t selects = 0;
  int32_t waiting = 0;
  int32_t open = 0;

  struct Socket;
  // Weak, so the list does not keep a dropped socket alive; loops must lock each entry and skip
  // those that have expired.
  std::vector<std::weak_ptr<Socket>> sockets;

  struct Socket {
    std::string boundIP;
    uint16_t port = 0;
    bool bound = false;
    bool closed = false;
    std::set<std::string> groups;
    std::deque<TFakeDatagram> inbound;
    int32_t receiveBuffer = 0;
    uint32_t systemDrops = 0;    // what the system has dropped so far
    uint32_t reportedDrops = 0;  // as the last received datagram said
  };

  void Fail(const Socket& aSocket, const std::string& aLocalIP, const std::string& aCall) {
    if (aSocket.closed) throw ESocketError(aCall + ": socket is closed");
    const auto failure = failures.find({aLocalIP, aCall});
    if (failure != failures.end())
      throw ESocketError(aCall + " failed (scripted) on " + aLocalIP, failure->second);
  }
};

namespace {

using State = FakeSocketStack::State;

class FakeUDPSocket final : public IUDPSocket {
 public:
  FakeUDPSocket(std::shared_ptr<State> aState, std::shared_ptr<State::Socket> aSocket)
      : state_(std::move(aState)), socket_(std::move(aSocket)) {}

  // The reference is to shared data, so hold the stack's mutex while using it.
  State::Socket& Data() { return *socket_; }

  void SetReceiveBuffer(int32_t aBytes) override {
    std::lock_guard lock(state_->mutex);
    // The option setters look up an empty local IP, whatever address the socket is bound to.
    state_->Fail(*socket_, "", "SetReceiveBuffer");
    socket_->receiveBuffer = aBytes;
  }
  uint32_t KernelDrops() const override {
    std::lock_guard lock(state_->mutex);
    return socket_->reportedDrops;
  }

  void SetReuseAddress(bool) override {
    std::lock_guard lock(state_->mutex);
    state_->Fail(*socket_, "", "SetReuseAddress");
  }
  void Bind(const std::string& aLocalIP, uint16_t aPort) override {
    std::lock_guard lock(state_->mutex);
    // Recorded before Fail, so attempts that fail show up in Calls() too.
    state_->calls.push_back("Bind(" + aLocalIP + "," + std::to_string(aPort) + ")");
    state_->Fail(*socket_, aLocalIP, "Bind");
    if (socket_->bound) throw ESocketError("Bind: already bound");
    socket_->boundIP = aLocalIP;
    // Port 0 takes the next free-running number: 50000 for the first such socket, 50001 for the
    // second. A given port is not compared with other sockets, so several can share one.
    socket_->port = aPort ? aPort : state_->nextPort++;
    socket_->bound = true;
  }
  void GetBinding(std::string& aIP, uint16_t& aPort) override {
    std::lock_guard lock(state_->mutex);
    state_->Fail(*socket_, socket_->boundIP, "GetBinding");
    aIP = socket_->boundIP;
    aPort = socket_->port;
  }
  void JoinGroup(const std::string& aGroupIP, const std::string& aLocalIP) override {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back("JoinGroup(" + aGroupIP + "," + aLocalIP + ")");
    state_->Fail(*socket_, aLocalIP, "JoinGroup");
    socket_->groups.insert(aGroupIP);
  }
  void LeaveGroup(const std::string& aGroupIP, const std::string& aLocalIP) override {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back("LeaveGroup(" + aGroupIP + "," + aLocalIP + ")");
    state_->Fail(*socket_, aLocalIP, "LeaveGroup");
    if (!socket_->groups.erase(aGroupIP)) throw ESocketError("LeaveGroup: not a member");
  }
  void SendTo(const std::string& aIP, uint16_t aPort, std::span<const uint8_t> aData) override {
    TFakeDatagram datagram;
    std::function<void(const TFakeDatagram&)> hook;
    {
      std::lock_guard lock(state_->mutex);
      state_->Fail(*socket_, socket_->boundIP, "SendTo");
      datagram = {socket_->boundIP, socket_->port, aIP, aPort, {aData.begin(), aData.end()}};
      state_->sent.push_back(datagram);
      // The hook is copied under the lock but called after its release: it may call Deliver, which
      // takes the same non-recursive mutex and would otherwise deadlock.
      hook = state_->sendHook;
    }
    state_->changed.notify_all();
    if (hook) hook(datagram);
  }
  int32_t ReceiveFrom(void* aBuffer, int32_t aSize, std::string* aFromIP, uint16_t* aFromPort) override {
    std::lock_guard lock(state_->mutex);
    state_->Fail(*socket_, socket_->boundIP, "ReceiveFrom");
    // -1 means nothing is queued, while an empty datagram returns 0.
    if (socket_->inbound.empty()) return -1;
    TFakeDatagram d = std::move(socket_->inbound.front());
    socket_->inbound.pop_front();
    // The scripted total becomes visible through KernelDrops only here, together with a datagram.
    socket_->reportedDrops = socket_->systemDrops;
    // The datagram has already left the queue, so what does not fit is lost: 1500 bytes read into
    // a buffer of 512 return 512. A negative size counts as 0.
    const auto n = std::min<size_t>(d.Bytes.size(), aSize < 0 ? 0 : static_cast<size_t>(aSize));
    if (n) std::memcpy(aBuffer, d.Bytes.data(), n);
    if (aFromIP) *aFromIP = d.FromIP;
    if (aFromPort) *aFromPort = d.FromPort;
    return static_cast<int32_t>(n);
  }
  void Close() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->calls.push_back("Close(" + std::to_string(socket_->port) + ")");
      // Comes before the changes below, so a second Close throws and the open count falls only
      // once per socket. A scripted failure leaves the socket open with its queue intact.
      state_->Fail(*socket_, socket_->boundIP, "Close");
      socket_->closed = true;
      socket_->inbound.clear();
      --state_->open;
    }
    // Ends a Select that is waiting on this socket; it then finds the socket closed and throws.
    state_->changed.notify_all();
  }
  bool Closed() const override {
    std::lock_guard lock(state_->mutex);
    return socket_->closed;
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<State::Socket> socket_;
};

// Latches: nothing resets the flag, so later Selects given this wake-up no longer wait. The flag
// is set under the stack's mutex, so a Signal cannot slip in between Select's check and its sleep.
class FakeWakeup final : public ISocketWakeup {
 public:
  explicit FakeWakeup(std::shared_ptr<State> aState) : state_(std::move(aState)) {}
  void Signal() override {
    {
      std::lock_guard lock(state_->mutex);
      signalled_ = true;
    }
    state_->changed.notify_all();
  }
  bool Signalled() const override {
    std::lock_guard lock(state_->mutex);
    return signalled_;
  }
  // For callers that already hold the mutex, as Select does; Signalled() would lock it a second
  // time.
  bool SignalledLocked() const { return signalled_; }

 private:
  std::shared_ptr<State> state_;
  bool signalled_ = false;
};

}  // namespace

FakeSocketStack::FakeSocketStack() : state_(std::make_shared<State>()) {}
FakeSocketStack::~FakeSocketStack() = default;

void FakeSocketStack::SetLocalIPv4Addresses(std::vector<std::string> aAddresses) {
  std::lock_guard lock(state_->mutex);
  state_->addresses = std::move(aAddresses);
}

void FakeSocketStack::ScriptFailure(const std::string& aLocalIP, const std::string& aCall,
                                    int32_t aErrorCode) {
  std::lock_guard lock(state_->mutex);
  state_->failures[{aLocalIP, aCall}] = aErrorCode;
}

void FakeSocketStack::FailNextSelect(const std::string& aMessage) {
  {
    std::lock_guard lock(state_->mutex);
    state_->selectFailure = aMessage;
  }
  // Lets a Select that is already waiting pick up the failure, not just the next one to start.
  state_->changed.notify_all();
}

void FakeSocketStack::SetSendHook(std::function<void(const TFakeDatagram&)> aHook) {
  std::lock_guard lock(state_->mutex);
  state_->sendHook = std::move(aHook);
}

int32_t FakeSocketStack::Deliver(const std::string& aToIP, uint16_t aPort, std::vector<uint8_t> aBytes,
                                 const std::string& aFromIP, uint16_t aFromPort) {
  int32_t reached = 0;
  {
    std::lock_guard lock(state_->mutex);
    const bool group = IsMulticast(aToIP);
    for (const auto& weak : state_->sockets) {
      auto s = weak.lock();
      if (!s || s->closed || !s->bound || s->port != aPort) continue;
      if (group ? !s->groups.count(aToIP) : s->boundIP != aToIP) continue;
      s->inbound.push_back({aFromIP, aFromPort, aToIP, aPort, aBytes});
      ++reached;
    }
  }
  state_->changed.notify_all();
  return reached;
}

void FakeSocketStack::SetSystemDrops(uint16_t aPort, uint32_t aTotal) {
  std::lock_guard lock(state_->mutex);
  for (const auto& weak : state_->sockets)
    if (auto s = weak.lock(); s && s->bound && s->port == aPort) s->systemDrops = aTotal;
}

std::vector<TFakeDatagram> FakeSocketStack::Sent() {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

// Counts all sends since the stack was made, not since this call: after two sends, waiting for one
// more takes an aCount of 3. Returns at once if the count is already reached, and false on
// timeout.
bool FakeSocketStack::WaitForSent(size_t aCount, uint32_t aTimeoutMs) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(aTimeoutMs),
                                  [&] { return state_->sent.size() >= aCount; });
}

std::vector<std::string> FakeSocketStack::Calls() {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

size_t FakeSocketStack::Pending(uint16_t aPort) {
  std::lock_guard lock(state_->mutex);
  // Sums over sockets that share the port.
  size_t n = 0;
  for (const auto& weak : state_->sockets)
    if (auto s = weak.lock(); s && s->port == aPort) n += s->inbound.size();
  return n;
}

int32_t FakeSocketStack::SelectCount() {
  std::lock_guard lock(state_->mutex);
  return state_->selects;
}

int32_t FakeSocketStack::SelectsWaiting() {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

int32_t FakeSocketStack::OpenSocketCount() {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

IUDPSocketPtr FakeSocketStack::NewUDPSocket() {
  auto data = std::make_shared<State::Socket>();
  std::lock_guard lock(state_->mutex);
  state_->sockets.push_back(data);
  // Counted as open from creation, before any Bind, until Close succeeds.
  ++state_->open;
  return std::make_shared<FakeUDPSocket>(state_, std::move(data));
}

ISocketWakeupPtr FakeSocketStack::NewWakeup() { return std::make_shared<FakeWakeup>(state_); }

std::vector<IUDPSocketPtr> FakeSocketStack::Select(const std::vector<IUDPSocketPtr>& aSockets,
                                                   const ISocketWakeupPtr& aWakeup) {
  // The cast also gives null for a null pointer, so a missing wake-up is refused as well.
  auto* wakeup = dynamic_cast<FakeWakeup*>(aWakeup.get());
  if (!wakeup) throw ESocketError("Select: not a wake-up of this stack");
  std::vector<FakeUDPSocket*> sockets;
  for (const auto& s : aSockets) {
    auto* socket = dynamic_cast<FakeUDPSocket*>(s.get());
    if (!socket) throw ESocketError("Select: not a socket of this stack");
    sockets.push_back(socket);
  }
  std::unique_lock lock(state_->mutex);
  ++state_->selects;
  ++state_->waiting;
  std::vector<IUDPSocketPtr> readable;
  // The wait releases the mutex, which lets Deliver, Signal and Close run; the condition is
  // checked once before sleeping, so datagrams already queued return without a wait.
  state_->changed.wait(lock, [&] {
    if (wakeup->SignalledLocked() || !state_->selectFailure.empty()) return true;
    for (auto* s : sockets)
      if (s->Data().closed || !s->Data().inbound.empty()) return true;
    return false;
  });
  // Lowered before anything below can throw, so SelectsWaiting stays right on failure.
  --state_->waiting;
  // A scripted failure wins over a wake-up and over queued data. The exchange empties the message,
  // so just one Select throws it.
  if (!state_->selectFailure.empty()) throw ESocketError(std::exchange(state_->selectFailure, std::string()));
  // A wake-up gives an empty list even if datagrams are queued; they stay for a later call.
  if (wakeup->SignalledLocked()) return readable;
  for (size_t i = 0; i < sockets.size(); ++i) {
    // One closed socket fails the whole call, even when others have data.
    if (sockets[i]->Data().closed) throw ESocketError("Select: socket is closed");
    if (!sockets[i]->Data().inbound.empty()) readable.push_back(aSockets[i]);
  }
  return readable;
}

std::vector<std::string> FakeSocketStack::LocalIPv4Addresses() {
  std::lock_guard lock(state_->mutex);
  return state_->addresses;
}

}  // namespace duzudora
