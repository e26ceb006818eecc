/*
 * Receives discovery replies on one background thread and hands them to registered handlers on
 * pool workers, and sends the request bursts. The reader thread sleeps until a handler is
 * registered, then takes a datagram from a ready socket and queues a procedure that parses it and
 * calls Dispatch. A counter shared with those procedures caps how many are pending, so a flood
 * waits in the socket buffers. A limiter holds down the log lines that replies cause. Stopping
 * ends the thread first and closes the sockets after it; destruction also waits for the queued
 * procedures.
 */
#include "duzudora/app/udp_reader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_delayed_process_thread.h"
#include "duzudora/platform/win/win_time.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

// ---- TReplyLogLimiter ------------------------------------------------------

namespace {

void LogLeftOut(int32_t ACount) {
  // The null gate lifts the limit for this line, since the summary would otherwise be held back by
  // the limiter it reports on.
  TZQThreadLogLineGate ungated(nullptr);
  LogDebugMessageFmt("Discovery replies: %d log lines left out in one second", {ACount});
}

}  // namespace

bool TReplyLogLimiter::AdmitLine() {
  int32_t leftOut = 0;
  uint32_t flushDelay = 0;
  bool admitted;
  {
    std::lock_guard lock(FLock);
    const uint64_t now = GetTickCount64();
    // Seconds are counted on the tick clock, not from the first line. The first line of a new
    // second renews the allowance and takes over the count left from the earlier one.
    if (now / 1000 != FSecond) {
      leftOut = std::exchange(FLeftOut, 0);
      FAdmitted = 0;
      FSecond = now / 1000;
    }
    admitted = FAdmitted < FLinesPerSecond;
    if (admitted) {
      ++FAdmitted;
    } else {
      ++FLeftOut;
      if (!FFlushQueued) {
        FFlushQueued = true;
        // The delay ends just inside the next second: at tick 5300 it is 1000 - 300 + 1 = 701 ms,
        // so the flush is due at 6001.
        flushDelay = static_cast<uint32_t>(1000 - now % 1000) + 1;
      }
    }
  }
  // Logging and queueing wait until the lock is released, because QueueFlush may take the same
  // non-recursive mutex when it fails.
  if (leftOut > 0) LogLeftOut(leftOut);
  if (flushDelay > 0) QueueFlush(flushDelay);
  return admitted;
}

void TReplyLogLimiter::Flush(bool AForce) {
  int32_t leftOut = 0;
  {
    std::lock_guard lock(FLock);
    FFlushQueued = false;
    // Unless forced, a count that belongs to the running second stays, because it may still grow.
    if (AForce || GetTickCount64() / 1000 != FSecond) leftOut = std::exchange(FLeftOut, 0);
  }
  if (leftOut > 0) LogLeftOut(leftOut);
}

void TReplyLogLimiter::QueueFlush(uint32_t ADelayMs) {
  TZQDelayedProcessThread* delayed = GlobalDelayedProcessThread.load();
  if (!delayed) return;  // the next line or the reader's end writes it
  try {
    // The captured pointer keeps the limiter alive until the delayed call is done, even if the
    // reader has gone by then.
    delayed->AddAnonymProc(ADelayMs, MakeProc([self = shared_from_this()] { self->Flush(); }), nullptr,
                           false);
  } catch (...) {
    std::lock_guard lock(FLock);
    // Lets the next left-out line try to queue a flush again.
    FFlushQueued = false;
  }
}

// ---- TReaderThread ---------------------------------------------------------

// Counts the reply procedures of one thread from queueing until the
// procedure has run, or was dropped unrun by the delayed-call thread. Shared
// with the procedures, so the last one can still signal after the thread
// object has stopped waiting.
struct TUDPReader::TReaderThread::TOutstanding {
  std::mutex Lock;
  std::condition_variable Gone;
  int32_t Count = 0;
  int64_t Dropped = 0;

  // The place of one queued procedure: freed when the procedure has run
  // (pool workers may keep a finished task for a while), else when it goes.
  class TSlot {
   public:
    explicit TSlot(std::shared_ptr<TOutstanding> AOwner) : FOwner(std::move(AOwner)) {}
    ~TSlot() { Release(); }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;
    void Release() {
      // Release runs at the end of the procedure and again from the destructor; the exchange lets
      // only the first one lower the count.
      if (FReleased.exchange(true)) return;
      std::lock_guard lock(FOwner->Lock);
      --FOwner->Count;
      FOwner->Gone.notify_all();  // room for the reader, or the last one gone
    }

   private:
    std::shared_ptr<TOutstanding> FOwner;
    std::atomic<bool> FReleased{false};
  };
};

TUDPReader::TReaderThread::TReaderThread(ISocketStackPtr AStack, std::vector<IUDPSocketPtr> ASockets,
                                         TReadEvent OnRead, TZQInterlockedBoolean& AFailed,
                                         int32_t AMaxOutstanding)
    : TThread(true),
      FReadEvent(OnRead),
      FStack(std::move(AStack)),
      FSockets(std::move(ASockets)),
      FAsyncMethodCounter(std::make_shared<TZQAsyncMethodCounter>(INFINITE)),
      FFailed(AFailed),
      FWakeup(FStack->NewWakeup()),
      FOutstanding(std::make_shared<TOutstanding>()),
      FMaxOutstanding(AMaxOutstanding),
      FKernelDrops(FSockets.size(), 0),
      FLogLimiter(std::make_shared<TReplyLogLimiter>()) {
  // Started last so that Execute sees finished members. FWakeup and FKernelDrops are built from
  // the members FStack and FSockets, as the parameters are already moved from, so those two must
  // be declared earlier in the class.
  Start();
}

TUDPReader::TReaderThread::~TReaderThread() {
  Terminate();
  // Keeps the event set even when no handler is registered, so the thread can leave its wait and
  // see the termination.
  IncUsage();
  WaitFor();
  FAsyncMethodCounter->WaitFor(INFINITE);
  std::unique_lock lock(FOutstanding->Lock);
  // Queued procedures call back into the owning reader, so destruction must not go on while one is
  // pending.
  FOutstanding->Gone.wait(lock, [this] { return FOutstanding->Count == 0; });
  lock.unlock();
  // Comes after the last procedure, when no more lines can be left out, so the final count is
  // written.
  FLogLimiter->Flush(true);
}

void TUDPReader::TReaderThread::IncUsage() {
  FLock.Enter();
  // The event is set while at least one handler is registered; without one the thread reads
  // nothing.
  if (FRefCount++ == 0) FEvent.Set();
  FLock.Leave();
}

void TUDPReader::TReaderThread::DecUsage() {
  FLock.Enter();
  if (FRefCount-- == 1) FEvent.Reset();
  FLock.Leave();
}

int32_t TUDPReader::TReaderThread::Outstanding() const {
  std::lock_guard lock(FOutstanding->Lock);
  return FOutstanding->Count;
}

int64_t TUDPReader::TReaderThread::Dropped() const {
  std::lock_guard lock(FOutstanding->Lock);
  return FOutstanding->Dropped;
}

// The thread can be blocked in three places: on the usage event, in Select, or waiting for room.
// Each needs its own wake-up.
void TUDPReader::TReaderThread::TerminatedSet() {
  FEvent.Set();
  FWakeup->Signal();
  { std::lock_guard lock(FOutstanding->Lock); }
  // Taking the lock just before closes a gap: WaitForRoom has either not yet tested Terminated or
  // is already waiting, so it cannot miss this notification.
  FOutstanding->Gone.notify_all();
}

bool TUDPReader::TReaderThread::WaitForRoom() {
  std::unique_lock lock(FOutstanding->Lock);
  FOutstanding->Gone.wait(lock, [this] { return FOutstanding->Count < FMaxOutstanding || Terminated(); });
  return !Terminated();
}

void TUDPReader::TReaderThread::NoteKernelDrops(const IUDPSocketPtr& ASocket) {
  const auto at = std::find(FSockets.begin(), FSockets.end(), ASocket);
  if (at == FSockets.end()) return;
  uint32_t& seen = FKernelDrops[static_cast<size_t>(at - FSockets.begin())];
  const uint32_t now = ASocket->KernelDrops();
  if (now == seen) return;
  // Unsigned subtraction stays right across the wrap: from 4294967290 to 4 gives 10.
  const uint32_t lost = now - seen;  // the system's counter wraps at 2^32
  seen = now;
  {
    std::lock_guard lock(FOutstanding->Lock);
    FOutstanding->Dropped += lost;
  }
  FDroppedSinceLog += lost;
  LogDropped();
}

void TUDPReader::TReaderThread::Execute() {
  SetCurrentThreadName("TUDPReader.TReaderThread");
  // Time-critical where the system lets us (root); otherwise normal.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -15);
  try {
    while (!Terminated()) {
      FEvent.Wait(INFINITE);
      if (Terminated()) return;
      for (const IUDPSocketPtr& socket : FStack->Select(FSockets, FWakeup)) {
        // At the cap the datagram stays in the socket's buffer for now.
        if (!WaitForRoom()) return;
        // A fresh buffer for each datagram, because its bytes move into the queued procedure.
        std::vector<uint8_t> buffer(kDiscoveryReceiveBufferSize);
        const int32_t length = socket->ReceiveFrom(buffer.data(), kDiscoveryReceiveBufferSize);
        if (length < 0) continue;
        NoteKernelDrops(socket);
        buffer.resize(static_cast<size_t>(length));
        if (Terminated()) return;
        ProcessReply(std::move(buffer));
      }
    }
  } catch (...) {
    LogCurrentExceptionText();
    // An error ends this thread for good; the flag is how the discovery learns that it needs a new
    // reader.
    FFailed.SetTrue();
  }
}

void TUDPReader::TReaderThread::ProcessReply(std::vector<uint8_t> ABytes) {
  TZQDelayedProcessThread* delayed = GlobalDelayedProcessThread.load();
  if (!delayed) return;
  bool accepted;
  {
    // Test and increment share one hold of the lock, so the count cannot pass the cap.
    std::lock_guard lock(FOutstanding->Lock);
    accepted = FOutstanding->Count < FMaxOutstanding;
    if (accepted)
      ++FOutstanding->Count;
    else
      ++FOutstanding->Dropped;
  }
  if (!accepted) {
    ++FDroppedSinceLog;
    LogDropped();
    return;
  }
  // Owns the place counted above, so it is given back even if queueing throws or the procedure is
  // dropped unrun.
  auto slot = std::make_shared<TOutstanding::TSlot>(FOutstanding);
  TReadEvent dispatch = FReadEvent;
  delayed->AddAnonymProc(
      0, MakeProc([bytes = std::move(ABytes), slot = std::move(slot), dispatch, limiter = FLogLimiter] {
        struct TRelease {
          TOutstanding::TSlot& Slot;
          ~TRelease() { Slot.Release(); }
        } release{*slot};
        // Declared after the release guard and so destroyed before it: the place is freed only
        // when the gate and the reply are gone.
        TZQThreadLogLineGate gate(limiter.get());
        std::optional<TReplyUDP> reply;
        try {
          reply.emplace(bytes);
        } catch (...) {
          // The worker logs the refusal in one line, when the second has
          // room for it.
          if (limiter->AdmitLine()) throw;
          return;
        }
        // The reply lives on this stack frame, so a handler must not keep the pointer after it
        // returns.
        dispatch(&*reply);
      }),
      FAsyncMethodCounter, false);
}

void TUDPReader::TReaderThread::LogDropped() {
  const uint64_t now = GetTickCount64();
  // Drops within a second of the last line are only added up. With single drops at ticks 5000,
  // 5400 and 6000, the first is logged as 1, the second is held, and the third logs 2.
  if (FLastDropLogTick != 0 && now - FLastDropLogTick < 1000) return;
  FLastDropLogTick = now;
  LogCallerMessageFmt("%d datagrams dropped, %d reply procedures outstanding",
                      {static_cast<int32_t>(FDroppedSinceLog), Outstanding()});
  FDroppedSinceLog = 0;
}

// ---- TUDPReader ------------------------------------------------------------

TUDPReader::TUDPReader(const std::vector<std::string>& ALocalIPs, ISocketStackPtr AStack)
    : FStack(AStack ? std::move(AStack) : GetSocketStack()),
      FLocalIPs(ALocalIPs),
      FReadEvents(std::make_shared<TZQList<TReadEvent>>()) {
  // An address that cannot be set up is skipped, so there may be fewer sockets than addresses.
  // FLocalIPs keeps the full list.
  for (const std::string& address : ALocalIPs) {
    IUDPSocketPtr socket;
    try {
      socket = FStack->NewUDPSocket();
      socket->SetReuseAddress(true);
      try {
        socket->SetReceiveBuffer(kUDPReaderReceiveBufferBytes);
      } catch (const std::exception& e) {
        LogCallerMessageFmt("DeviceDiscovery receive buffer at %s: %s", {address, std::string(e.what())});
      }
      // Port 0 lets the system pick a free port, which GetBinding then reads back for the
      // requests.
      socket->Bind(address, 0);
      std::string boundIP;
      uint16_t boundPort = 0;
      socket->GetBinding(boundIP, boundPort);
      LogCallerMessageFmt("DeviceDiscovery bounding at %s:%d", {boundIP, static_cast<int32_t>(boundPort)});
      socket->JoinGroup(kDiscoveryReplyGroup, boundIP);
      // The three lists grow together and only after the join succeeded, so one index means the
      // same socket in all of them.
      FSockets.push_back(socket);
      FBoundIPs.push_back(boundIP);
      FBoundUDPPorts.push_back(boundPort);
    } catch (const std::exception&) {
      if (socket && !socket->Closed()) {
        try {
          socket->Close();
        } catch (const std::exception&) {
        }
      }
      if (!address.empty()) LogCallerMessageFmt("Invalid LocalIP: %s", {address});
    }
  }
  // The thread gets its own copy of the socket list, so it is made after the loop has filled it.
  FThread =
      std::make_unique<TReaderThread>(FStack, FSockets, BindMethod<&TUDPReader::Dispatch>(this), FFailed);
}

TUDPReader::~TUDPReader() {
  Stop();
  // Destroyed here, while the handler list still exists, because procedures still in the queue go
  // through Dispatch.
  FThread.reset();
}

bool TUDPReader::WaitStopped(uint32_t AMilliseconds) {
  if (FStopped.Value()) return true;
  if (AMilliseconds > 0) FStopEvent.Wait(AMilliseconds);
  // The flag decides, not the result of the wait; the event only cuts the pause short.
  return FStopped.Value();
}

void TUDPReader::Send(const std::vector<std::vector<uint8_t>>& ADatas) {
  const size_t count = std::min(ADatas.size(), FSockets.size());
  const TZQTorvikDiscoveryTimings timings = GetTorvikDiscoveryTimings();
  auto burst = [&] {
    if (FStopped.Value()) return false;
    for (size_t i = 0; i < count; ++i) {
      FSockets[i]->SendTo(kDiscoveryRequestGroup, kDiscoveryRequestPort, ADatas[i]);
      if (WaitStopped(timings.SendIntervalMs)) return false;
    }
    return true;
  };
  // One burst plus three repeats: two sockets send eight datagrams in all, unless a stop ends it
  // sooner.
  if (!burst()) return;
  for (int i = 0; i < 3; ++i) {
    if (WaitStopped(timings.BurstPauseMs)) return;
    if (!burst()) return;
  }
}

void TUDPReader::AddReadHandler(TReadEvent OnRead) {
  // Added before the thread is woken, so the first datagram read already finds the handler.
  FReadEvents->Add(OnRead);
  FThread->IncUsage();
}

void TUDPReader::RemoveReadHandler(TReadEvent OnRead) {
  FThread->DecUsage();
  FReadEvents->Remove(OnRead);
}

void TUDPReader::Stop() {
  FStopped.SetTrue();
  FStopEvent.Set();
  FThread->Terminate();
  // The thread ends before the sockets close: closing does not wake its
  // poll here, and a closed descriptor could be reused under it.
  FThread->WaitFor();
  // Errors are caught per step, so one failing socket does not keep the others open.
  for (size_t i = 0; i < FSockets.size(); ++i) {
    try {
      FSockets[i]->LeaveGroup(kDiscoveryReplyGroup, FBoundIPs[i]);
    } catch (...) {
      LogCurrentExceptionWithLine();
    }
    try {
      FSockets[i]->Close();
    } catch (...) {
      LogCurrentExceptionWithLine();
    }
  }
}

void TUDPReader::Dispatch(TReplyUDP* AReplyUDP) {
  // Held while the handlers run, so replies on different workers are handled one after another. A
  // slow handler therefore delays the other replies too.
  FReadEvents->Lock();
  try {
    for (int32_t i = 0; i < FReadEvents->GetCount(); ++i) {
      const TReadEvent handler = FReadEvents->GetItem(i);
      try {
        handler(AReplyUDP);
      } catch (...) {
        LogCurrentException();
      }
    }
  } catch (...) {
    FReadEvents->Unlock();
    throw;
  }
  FReadEvents->Unlock();
}

}  // namespace duzudora
