#pragma once
// The transport of the own multicast discovery: one UDP socket per local
// IPv4 address, each a member of the reply group on its interface; requests
// go out in four bursts; every received datagram is queued on the global
// delayed-call thread, parsed on a pool worker and handed to the read
// handlers registered at that moment, one handler call at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_log_line_gate.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/net/socket_stack.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

class TUDPReader;

class IUDPReader {
 public:
  virtual ~IUDPReader() = default;
  virtual TUDPReader* GetReader() = 0;
};
using IUDPReaderPtr = std::shared_ptr<IUDPReader>;

// A read handler; it must not keep the reply, which goes when it returns.
using TReadEvent = TMethodPtr<void(TReplyUDP* AReplyUDP)>;

// At most this many received datagrams per reader wait for or run their
// reply procedure, so a flood cannot start a pool thread per datagram. At
// the cap the reader takes nothing more from its sockets until a procedure
// ends: the rest waits in the sockets' receive buffers (of this size), and
// only what the system drops there is lost (logged at most once a second).
inline constexpr int32_t kUDPReaderMaxOutstandingReplies = 256;
inline constexpr int32_t kUDPReaderReceiveBufferBytes = 4 * 1024 * 1024;

// Lines logged while received datagrams are parsed and handled (refused
// datagrams, data of the wrong type, failing handlers): the first this many
// of each second are written as they stand, the rest of that second only
// counted in one summary line, so a flood of bad datagrams cannot flood the
// log. A refused datagram writes one line, a reply of wrong types up to nine.
inline constexpr int32_t kUDPReaderLogLinesPerSecond = 50;

// The gate of one reader's reply procedures. The summary of a second goes out
// with the first line logged after it, shortly after the second on the
// delayed-call thread, or at the latest when the reader ends.
class TReplyLogLimiter final : public IZQLogLineGate, public std::enable_shared_from_this<TReplyLogLimiter> {
 public:
  explicit TReplyLogLimiter(int32_t ALinesPerSecond = kUDPReaderLogLinesPerSecond)
      : FLinesPerSecond(ALinesPerSecond) {}
  bool AdmitLine() override;
  // Writes the summary of the lines left out, once their second has ended
  // (AForce: at once).
  void Flush(bool AForce = false);

 private:
  void QueueFlush(uint32_t ADelayMs);

  const int32_t FLinesPerSecond;
  std::mutex FLock;
  uint64_t FSecond = 0;
  int32_t FAdmitted = 0;
  int32_t FLeftOut = 0;
  bool FFlushQueued = false;
};

class TUDPReader final : public IUDPReader {
 public:
  using TReadEvent = duzudora::TReadEvent;

  class TReaderThread final : public TThread {
   public:
    // Starts at once. AFailed is the reader's flag, set when the thread
    // ends on an error.
    TReaderThread(ISocketStackPtr AStack, std::vector<IUDPSocketPtr> ASockets, TReadEvent OnRead,
                  TZQInterlockedBoolean& AFailed, int32_t AMaxOutstanding = kUDPReaderMaxOutstandingReplies);
    // Ends the thread, then waits for every reply procedure it queued.
    ~TReaderThread() override;

    // Listening runs while the usage count is above zero.
    void IncUsage();
    void DecUsage();
    // Reply procedures queued or running now, and datagrams dropped so far
    // (by the system for want of buffer room).
    int32_t Outstanding() const;
    int64_t Dropped() const;

   protected:
    void Execute() override;
    // Terminate also wakes the waits for handlers and for data.
    void TerminatedSet() override;

   private:
    struct TOutstanding;
    void ProcessReply(std::vector<uint8_t> ABytes);
    // Waits until a reply procedure may be queued; false once terminated.
    bool WaitForRoom();
    void NoteKernelDrops(const IUDPSocketPtr& ASocket);
    void LogDropped();

    TReadEvent FReadEvent;
    ISocketStackPtr FStack;
    std::vector<IUDPSocketPtr> FSockets;
    WinEvent FEvent{true, false};  // signalled while handlers are registered
    TCriticalSection FLock;
    int32_t FRefCount = 0;
    IZQAsyncMethodCounterPtr FAsyncMethodCounter;
    TZQInterlockedBoolean& FFailed;
    ISocketWakeupPtr FWakeup;
    std::shared_ptr<TOutstanding> FOutstanding;
    const int32_t FMaxOutstanding;
    uint64_t FLastDropLogTick = 0;       // reader thread only
    int64_t FDroppedSinceLog = 0;        // reader thread only
    std::vector<uint32_t> FKernelDrops;  // per socket, reader thread only
    std::shared_ptr<TReplyLogLimiter> FLogLimiter;
  };

  // Opens, binds and joins one socket per address of AStack (null: the
  // stack in use); an address that fails is logged and skipped. Starts the
  // reader thread.
  explicit TUDPReader(const std::vector<std::string>& ALocalIPs, ISocketStackPtr AStack = nullptr);
  // Stops, then waits for the reply procedures still queued or running.
  ~TUDPReader() override;
  TUDPReader(const TUDPReader&) = delete;
  TUDPReader& operator=(const TUDPReader&) = delete;

  TUDPReader* GetReader() override { return this; }

  // Sends packet i through socket i (packets beyond the sockets are left
  // out), in four bursts. Returns when done or once stopped; send errors
  // reach the caller.
  void Send(const std::vector<std::vector<uint8_t>>& ADatas);
  void AddReadHandler(TReadEvent OnRead);
  // Once it has returned no dispatch reaches the handler any more.
  void RemoveReadHandler(TReadEvent OnRead);
  // Ends sending and receiving, leaves the group and closes the sockets.
  // A second Stop logs the failures of the already closed sockets.
  void Stop();
  bool Failed() const { return FFailed.Value(); }

  const std::vector<std::string>& LocalIPs() const { return FLocalIPs; }
  const std::vector<std::string>& BoundIPs() const { return FBoundIPs; }
  const std::vector<uint16_t>& BoundUDPPorts() const { return FBoundUDPPorts; }
  TReaderThread& Thread() { return *FThread; }

 private:
  void Dispatch(TReplyUDP* AReplyUDP);
  // Waits up to AMilliseconds; true once stopped.
  bool WaitStopped(uint32_t AMilliseconds);

  ISocketStackPtr FStack;
  std::vector<std::string> FLocalIPs;
  std::vector<std::string> FBoundIPs;
  std::vector<uint16_t> FBoundUDPPorts;
  std::vector<IUDPSocketPtr> FSockets;
  std::shared_ptr<TZQList<TReadEvent>> FReadEvents;
  TZQInterlockedBoolean FStopped;
  TZQInterlockedBoolean FFailed;
  WinEvent FStopEvent{true, false};
  std::unique_ptr<TReaderThread> FThread;
};

}  // namespace duzudora
