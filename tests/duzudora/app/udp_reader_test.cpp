// The discovery transport over the scripted socket stack.
#include "duzudora/app/udp_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/net/fake_socket_stack.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/log_lines.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

// Records the MACs of the replies it is handed.
class Recorder {
 public:
  // Runs on a dispatching thread while the test thread waits. It copies the MAC out under the
  // mutex, so nothing here keeps the reply pointer after the call.
  void OnRead(TReplyUDP* AReply) {
    std::lock_guard lock(mutex_);
    macs_.push_back(AReply->MAC);
    changed_.notify_all();
  }
  // RemoveReadHandler is given a fresh result of this method, so removal depends on two bindings
  // of the same method and object counting as equal.
  TReadEvent Handler() { return BindMethod<&Recorder::OnRead>(this); }
  // The predicate is tested under the lock before any waiting, so replies recorded before the call
  // count too. It returns false if fewer than aCount have arrived after 20 seconds.
  bool WaitFor(size_t aCount) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return macs_.size() >= aCount; });
  }
  // Returns a copy made under the lock, so a test can look through it while more replies come in.
  std::vector<TMACAddress> Macs() {
    std::lock_guard lock(mutex_);
    return macs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TMACAddress> macs_;
};

// Polls a condition another thread makes true; false after 20 s.
template <class F>
bool Eventually(F&& aCondition) {
  for (int i = 0; i < 20000; ++i) {
    if (aCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the final sleep, so that a condition that came true during it still
  // counts.
  return aCondition();
}

// Builds a valid camera reply in which only the last MAC byte is chosen by the caller, which lets
// a test tell by MAC which reply reached a handler.
std::vector<uint8_t> Reply(uint8_t aLastMACByte) {
  duztest::TSimCameraConfig camera;
  camera.MAC[5] = aLastMACByte;
  return duztest::SimCameraReply(camera);
}

// Each test gets its own scripted stack and log capture. The discovery timings outlive a test, so
// the constructor keeps the values it replaces and the destructor puts them back.
class UDPReaderTest : public ::testing::Test {
 protected:
  // With all four timings at zero, Send goes through its bursts without the pauses that would slow
  // the tests.
  UDPReaderTest() : previousTimings_(SetTorvikDiscoveryTimings({0, 0, 0, 0})) {}
  ~UDPReaderTest() override { SetTorvikDiscoveryTimings(previousTimings_); }

  std::unique_ptr<TUDPReader> Reader(std::vector<std::string> aAddresses) {
    // The stack has to know the local addresses first, because the reader binds its sockets in its
    // constructor: the tests read BoundIPs straight after it.
    stack_->SetLocalIPv4Addresses(aAddresses);
    return std::make_unique<TUDPReader>(aAddresses, stack_);
  }
  // Sends to the reply group at the port of socket number aSocket. The at() call throws if the
  // reader has no such socket, for instance because its address was skipped.
  int32_t DeliverReply(TUDPReader& aReader, const std::vector<uint8_t>& aBytes, size_t aSocket = 0) {
    return stack_->Deliver(kDiscoveryReplyGroup, aReader.BoundUDPPorts().at(aSocket), aBytes);
  }

  TZQTorvikDiscoveryTimings previousTimings_;
  std::shared_ptr<FakeSocketStack> stack_ = std::make_shared<FakeSocketStack>();
  TDebugOutputCapture log_;
};

TEST_F(UDPReaderTest, SendsPacketIThroughSocketIInFourBursts) {
  auto reader = Reader({"10.0.0.1", "10.0.0.2"});
  EXPECT_EQ(reader->BoundIPs(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(reader->BoundUDPPorts(), (std::vector<uint16_t>{50000, 50001}));
  const std::vector<std::vector<uint8_t>> packets = {{0}, {1}, {2}};
  reader->Send(packets);
  const auto sent = stack_->Sent();
  // Four bursts over two sockets make 8 datagrams. Packets are paired with sockets by index, so
  // packet 2 is left out.
  ASSERT_EQ(sent.size(), 8u) << "the third packet has no socket";
  for (size_t i = 0; i < sent.size(); ++i) {
    const size_t socket = i % 2;
    EXPECT_EQ(sent[i].FromIP, reader->BoundIPs()[socket]) << i;
    EXPECT_EQ(sent[i].FromPort, reader->BoundUDPPorts()[socket]) << i;
    EXPECT_EQ(sent[i].ToIP, "239.255.254.4") << i;
    EXPECT_EQ(sent[i].ToPort, 53535) << i;
    EXPECT_EQ(sent[i].Bytes, packets[socket]) << i;
  }
  const auto calls = stack_->Calls();
  // Only the first two calls are compared: the socket is bound to its own address, with port 0 so
  // that the stack picks one, and then joins the reply group on that address.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2),
            (std::vector<std::string>{"Bind(10.0.0.1,0)", "JoinGroup(239.255.254.3,10.0.0.1)"}));
}

TEST_F(UDPReaderTest, AnAddressThatFailsIsLoggedAndSkipped) {
  struct Row {
    const char* address;
    const char* call;
    bool logged;
  } rows[] = {{"10.0.0.2", "Bind", true}, {"10.0.0.2", "JoinGroup", true}, {"", "Bind", false}};
  for (const auto& r : rows) {
    // A new stack for each row keeps the scripted failure and the socket count of one row out of
    // the next.
    stack_ = std::make_shared<FakeSocketStack>();
    stack_->ScriptFailure(r.address, r.call);
    log_.Take();
    auto reader = Reader({"10.0.0.1", r.address, "10.0.0.3"});
    EXPECT_EQ(reader->BoundIPs(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"})) << r.call;
    EXPECT_EQ(reader->BoundUDPPorts().size(), 2u);
    // In the JoinGroup row the socket is already open when the failure comes, so skipping the
    // address has to include closing it. Two good addresses leave two open sockets.
    EXPECT_EQ(stack_->OpenSocketCount(), 2) << "the failed socket is closed";
    EXPECT_EQ(log_.Take().find("Invalid LocalIP: ") != std::string::npos, r.logged) << r.call;
  }
}

TEST_F(UDPReaderTest, NoAddressMeansNoSocketAndNothingSent) {
  auto reader = Reader({});
  EXPECT_TRUE(reader->BoundUDPPorts().empty());
  reader->Send({{1, 2, 3}});
  EXPECT_TRUE(stack_->Sent().empty());
}

TEST_F(UDPReaderTest, StopDuringAPauseEndsSend) {
  // The second timing is made far longer than the test may take, so Send is held in a pause once
  // its first burst is out.
  SetTorvikDiscoveryTimings({0, 600000, 0, 0});
  auto reader = Reader({"10.0.0.1", "10.0.0.2"});
  auto sending = std::async(std::launch::async, [&] { reader->Send({{1}, {2}}); });
  // Two datagrams are the whole first burst of two sockets, so from here on Send has only its
  // pause ahead of it.
  ASSERT_TRUE(stack_->WaitForSent(2, 20000));
  reader->Stop();
  // This returns only because Stop cuts the pause short. Otherwise the test would sit here until
  // the pause ran out.
  sending.get();
  EXPECT_EQ(stack_->Sent().size(), 2u) << "only the first burst went out";
  reader->Send({{1}});
  EXPECT_EQ(stack_->Sent().size(), 2u) << "a stopped reader sends nothing";
}

TEST_F(UDPReaderTest, NothingIsReceivedWithoutAHandler) {
  auto reader = Reader({"10.0.0.1"});
  ASSERT_EQ(DeliverReply(*reader, Reply(1)), 1) << "the socket is a member of the reply group";
  // The sleep gives a reader thread time to call select if one were running. Without it the zero
  // below would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stack_->SelectCount(), 0);
  EXPECT_EQ(stack_->Pending(reader->BoundUDPPorts()[0]), 1u);

  Recorder recorder;
  // Adding the first handler starts the receiving, and the datagram that was already queued in the
  // socket is delivered rather than lost.
  reader->AddReadHandler(recorder.Handler());
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Macs()[0][5], 1);
  reader->RemoveReadHandler(recorder.Handler());
}

TEST_F(UDPReaderTest, InvalidPacketsAndRaisingHandlersAreLogged) {
  auto reader = Reader({"10.0.0.1"});
  struct Raiser {
    void OnRead(TReplyUDP*) { throw EReplyUDPLoadPackage("handler failed"); }
  } raiser;
  Recorder recorder;
  // The raising handler is added first on purpose: the recorder behind it gets the reply only if
  // the exception is caught for each handler separately.
  reader->AddReadHandler(BindMethod<&Raiser::OnRead>(&raiser));
  reader->AddReadHandler(recorder.Handler());
  // Three bytes are too few for a reply, so this one ends as the "Buffer too short." line.
  DeliverReply(*reader, {1, 2, 3});
  DeliverReply(*reader, Reply(2));
  ASSERT_TRUE(recorder.WaitFor(1)) << "the handler after a raising one still runs";
  std::string text;
  // The log lines may be written after the recorder has been woken, and each Take empties the
  // capture, so the pieces are gathered in text until both messages are there.
  EXPECT_TRUE(Eventually([&] {
    text += log_.Take();
    return text.find("Buffer too short.") != std::string::npos &&
           text.find("handler failed") != std::string::npos;
  }));
  EXPECT_EQ(recorder.Macs().size(), 1u) << "the invalid packet reached no handler";
  // The recorder and the raiser are declared after the reader and are destroyed before it, so both
  // must be unbound before the test ends.
  reader->RemoveReadHandler(recorder.Handler());
  reader->RemoveReadHandler(BindMethod<&Raiser::OnRead>(&raiser));
}

TEST_F(UDPReaderTest, NoDispatchReachesAHandlerOnceRemoveHasReturned) {
  auto reader = Reader({"10.0.0.1"});
  std::atomic<bool> removed{false};
  std::atomic<int> late{0};
  std::atomic<int> calls{0};
  // Counts its calls, and counts a call as late if it sees the flag that the test sets only after
  // RemoveReadHandler has returned.
  struct Handler {
    std::atomic<bool>* removed;
    std::atomic<int>* late;
    std::atomic<int>* calls;
    void OnRead(TReplyUDP*) {
      ++*calls;
      if (removed->load()) ++*late;
    }
  } handler{&removed, &late, &calls};
  // Stays registered throughout, so replies go on being dispatched after the other handler is
  // removed and a late call has a chance to happen.
  Recorder keepListening;
  reader->AddReadHandler(keepListening.Handler());
  reader->AddReadHandler(BindMethod<&Handler::OnRead>(&handler));
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    while (feeding) {
      DeliverReply(*reader, Reply(3));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(Eventually([&] { return calls.load() >= 20; }));
  reader->RemoveReadHandler(BindMethod<&Handler::OnRead>(&handler));
  removed = true;
  // Twenty more replies after the removal show that the dispatching was still running while late
  // calls were being looked for.
  const size_t before = keepListening.Macs().size();
  ASSERT_TRUE(keepListening.WaitFor(before + 20)) << "dispatching goes on";
  // The feeder uses the reader, so it has to be stopped and joined before the reader is reset.
  feeding = false;
  feeder.join();
  reader->RemoveReadHandler(keepListening.Handler());
  reader.reset();  // waits for every queued reply procedure
  EXPECT_EQ(late.load(), 0);
}

TEST_F(UDPReaderTest, StopWakesTheReaderLeavesTheGroupAndClosesTheSockets) {
  auto reader = Reader({"10.0.0.1", "10.0.0.2"});
  Recorder recorder;
  reader->AddReadHandler(recorder.Handler());
  // The reader thread must be blocked in select before Stop is called, otherwise the test would
  // not show that Stop wakes it.
  ASSERT_TRUE(Eventually([&] { return stack_->SelectsWaiting() == 1; }));
  reader->Stop();
  EXPECT_EQ(stack_->SelectsWaiting(), 0);
  const auto calls = stack_->Calls();
  // The last four calls show the order of closing: each socket leaves the group before it is
  // closed, and the sockets go in the order they were bound.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"LeaveGroup(239.255.254.3,10.0.0.1)", "Close(50000)",
                                      "LeaveGroup(239.255.254.3,10.0.0.2)", "Close(50001)"}));
  // Being stopped is a normal end of the reader thread, not a failure.
  EXPECT_FALSE(reader->Failed());
  log_.Take();
  reader->Stop();
  EXPECT_NE(log_.Take().find("socket is closed"), std::string::npos) << "a second Stop logs the failures";
  reader->RemoveReadHandler(recorder.Handler());
}

TEST_F(UDPReaderTest, AReaderThreadThatFailsMarksTheReaderFailed) {
  auto reader = Reader({"10.0.0.1"});
  Recorder recorder;
  reader->AddReadHandler(recorder.Handler());
  stack_->FailNextSelect("select broke");
  ASSERT_TRUE(Eventually([&] { return reader->Failed(); }));
  // The log is read once without polling, so the error line has to be written before Failed()
  // turns true.
  EXPECT_NE(log_.Take().find("select broke"), std::string::npos);
  reader->RemoveReadHandler(recorder.Handler());
}

// A flood of datagrams while the handler is blocked: at most the cap of
// reply procedures waits, the rest stays in the socket until there is room,
// nothing is lost and the pool stays bounded.
TEST_F(UDPReaderTest, AFloodWaitsInTheSocketAtTheOutstandingReplyLimit) {
  auto reader = Reader({"10.0.0.1"});
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Holds up each call until the gate opens. The count goes up before the wait, so it also covers
  // calls that are still blocked; the shared future lets many threads wait for the same gate.
  struct Blocker {
    std::shared_future<void> open;
    std::atomic<int> calls{0};
    void OnRead(TReplyUDP*) {
      ++calls;
      open.wait();
    }
  } blocker{open};
  reader->AddReadHandler(BindMethod<&Blocker::OnRead>(&blocker));
  const uint16_t port = reader->BoundUDPPorts()[0];
  const std::vector<uint8_t> reply = Reply(4);
  constexpr int kDatagrams = 10000;
  for (int i = 0; i < kDatagrams; ++i) stack_->Deliver(kDiscoveryReplyGroup, port, reply);
  auto& thread = reader->Thread();
  // With the handlers blocked no procedure finishes, so the number outstanding climbs to the cap
  // and stays there.
  ASSERT_TRUE(Eventually([&] { return thread.Outstanding() == kUDPReaderMaxOutstandingReplies; }));
  // The pause leaves time for the count to overshoot, which a reader that ignored the cap would do
  // with thousands of datagrams waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(thread.Outstanding(), kUDPReaderMaxOutstandingReplies);
  // A datagram is taken out of the socket only when there is room for its procedure, so what is
  // left is exactly the total less the cap, with none held in between.
  EXPECT_EQ(stack_->Pending(port), size_t(kDatagrams - kUDPReaderMaxOutstandingReplies))
      << "left in the socket";
  EXPECT_EQ(thread.Dropped(), 0);
  // Workers: the outstanding procedures, the idle ones kept, and a few of
  // other tests still winding down.
  EXPECT_LE(GlobalThreadPool.load()->ThreadCount(), kUDPReaderMaxOutstandingReplies + 33 + 16);
  gate.set_value();
  // Both conditions are needed: a call is counted when it starts, while its procedure is
  // outstanding until it has ended.
  ASSERT_TRUE(Eventually([&] { return blocker.calls.load() == kDatagrams && thread.Outstanding() == 0; }))
      << blocker.calls.load();
  EXPECT_EQ(stack_->Pending(port), 0u);
  EXPECT_EQ(thread.Dropped(), 0);
  EXPECT_LE(GlobalThreadPool.load()->ThreadCount(), kUDPReaderMaxOutstandingReplies + 33 + 16);
  reader->RemoveReadHandler(BindMethod<&Blocker::OnRead>(&blocker));
}

// What the system drops before the reader gets to it is counted from the
// running total each datagram carries: each loss once, across the total's
// wrap at 2^32, and logged.
TEST_F(UDPReaderTest, SystemDropsAreCountedOnceAcrossTheWrapAndLogged) {
  auto reader = Reader({"10.0.0.1"});
  Recorder recorder;
  reader->AddReadHandler(recorder.Handler());
  const uint16_t port = reader->BoundUDPPorts()[0];
  struct Step {
    uint32_t systemTotal;
    int64_t dropped;  // the reader's count once the datagram is handled
  };
  // Held in 64 bits because the reader's own count goes on past 2^32 where the system's total
  // starts again from zero.
  constexpr int64_t kHigh = 0xFFFFFFF0;
  // Each step adds the difference from the total before it, modulo 2^32: 0 to 7 adds 7, 7 to 7
  // adds nothing, and 0xFFFFFFF0 to 5 adds 0x15, that is 21, across the wrap.
  const Step steps[] = {
      {0, 0}, {7, 7}, {7, 7}, {0xFFFFFFF0u, kHigh}, {5, kHigh + 0x15}, {5, kHigh + 0x15},
  };
  size_t handled = 0;
  for (const Step& step : steps) {
    // The total has to be set before the delivery, since the datagram carries it to the reader.
    stack_->SetSystemDrops(port, step.systemTotal);
    DeliverReply(*reader, Reply(static_cast<uint8_t>(handled)));
    ASSERT_TRUE(recorder.WaitFor(++handled));
    // The recorder wakes the test from inside the handler, so the end of the reply procedure is
    // awaited separately before the count is compared.
    EXPECT_TRUE(Eventually([&] { return reader->Thread().Outstanding() == 0; }));
    EXPECT_EQ(reader->Thread().Dropped(), step.dropped) << "total " << step.systemTotal;
  }
  EXPECT_NE(log_.Take().find("7 datagrams dropped"), std::string::npos);
  reader->RemoveReadHandler(recorder.Handler());
}

// A flood of refused datagrams and of replies with items of the wrong type:
// the first lines of each second are written as they stand, the others are
// counted in one summary line per second, and every line is one or the other.
TEST_F(UDPReaderTest, AFloodOfBadDatagramsLogsTheFirstLinesOfEachSecondAndCountsTheRest) {
  std::vector<uint8_t> badChecksum = Reply(5);
  // One flipped bit in a valid reply is enough to have it refused with "CRC error.".
  badChecksum[4] ^= 1;
  IZQDataPtr payload = CreateZQData();
  // The two items are given the wrong types, a string for MessageID and an integer for Data. The
  // packet around them is well formed, so the reply is logged about but still reaches the handler.
  payload->WriteString("MessageID", "seven");
  payload->WriteInteger("Data", 7);
  duztest::TSimCameraConfig camera;
  const std::vector<uint8_t> wrongTypes = MakeDiscoveryPacket(camera.MAC, 1, payload);
  log_.Take();
  { TReplyUDP once(wrongTypes); }
  // A single reply parsed without a reader shows how many lines one such packet logs when no limit
  // applies. The total at the end is worked out from this number.
  const int32_t linesPerWrongTypes = duztest::LinesWith(log_.Take(), "Invalid data type");
  ASSERT_GE(linesPerWrongTypes, 2) << "each item of the wrong type is logged";

  auto reader = Reader({"10.0.0.1"});
  Recorder recorder;
  reader->AddReadHandler(recorder.Handler());
  constexpr int32_t kRefused = 3000, kWrongTypes = 500;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kRefused; ++i) {
    DeliverReply(*reader, badChecksum);
    // 3000 / 500 is 6, so a reply with wrong types goes out at i = 0, 6, 12 and so on up to 2994,
    // exactly 500 times.
    if (i % (kRefused / kWrongTypes) == 0) DeliverReply(*reader, wrongTypes);
  }
  // Refused datagrams never reach the recorder, so only the replies with wrong types are awaited
  // here.
  ASSERT_TRUE(recorder.WaitFor(kWrongTypes));
  ASSERT_TRUE(Eventually([&] { return reader->Thread().Outstanding() == 0; }));
  // An upper bound on the log seconds touched: a run of 2.3 s gives 3 + 1 = 4, the extra one
  // because the run need not start on the edge of a second.
  const auto seconds =
      std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() + 1;
  reader->RemoveReadHandler(recorder.Handler());
  reader.reset();  // the summary of the last second

  const std::string text = log_.Take();
  const int32_t refused = duztest::LinesWith(text, "CRC error.");
  EXPECT_EQ(refused, duztest::LinesWith(text, "EReplyUDPLoadPackage: CRC error.")) << "the line as it stands";
  const int32_t written = refused + duztest::LinesWith(text, "Invalid data type");
  const auto [summaries, leftOut] = duztest::LeftOutLines(text);
  // Nothing may vanish: lines written plus lines counted in summaries equal all lines caused. With
  // 2 lines per wrong reply that would be 3000 + 500 * 2 = 4000.
  EXPECT_EQ(written + leftOut, kRefused + kWrongTypes * linesPerWrongTypes) << text.substr(0, 2000);
  EXPECT_GE(refused, 1);
  // Both kinds of line draw on the same allowance for a second, so their sum is held against the
  // limit.
  EXPECT_LE(written, kUDPReaderLogLinesPerSecond * seconds);
  EXPECT_GE(summaries, 1);
  EXPECT_LE(summaries, seconds);
}

}  // namespace
}  // namespace duzudora
