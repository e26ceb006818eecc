/*
 * Tests memory streams, a 64-bit tick counter, waitable events and the self-description of
 * TZQObject. The stream tests move a position and check what reads, writes and resizing do at the
 * edges. The tick tests put a manual clock in place of the real one and restart the counter's
 * shared state around each test. The event tests wait with a timeout of zero, so they poll and
 * never block.
 */
#include "duzudora/core/zq_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_time.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

TEST(StaticBufferStream, WritesStayInsideTheCallersBuffer) {
  char buffer[10] = {};
  TZQStaticBufferStream stream(buffer, 10);
  EXPECT_EQ(stream.Seek(8, soFromBeginning), 8);
  EXPECT_EQ(stream.Write("ab", 2), 2);
  EXPECT_EQ(std::string(buffer + 8, 2), "ab");
  stream.Seek(8, soFromBeginning);
  try {
    // At position 8 three bytes would end at 11, past the 10 of the buffer. The write is refused
    // as a whole: no byte is stored and the position stays at 8.
    stream.Write("xyz", 3);
    FAIL();
  } catch (const TZQStaticBufferStream::EZQStaticBufferStream& e) {
    EXPECT_STREQ(e.what(), "Static buffer overwrite");
  }
  EXPECT_EQ(std::string(buffer + 8, 2), "ab");
  EXPECT_EQ(stream.Position(), 8);
  try {
    stream.SetSize(5);
    FAIL();
  } catch (const TZQStaticBufferStream::EZQStaticBufferStream& e) {
    EXPECT_STREQ(e.what(), "Invalid operation: SetSize");
  }
  struct Seek {
    int32_t from, offset;
    uint16_t origin;
    int32_t expected;
  };
  // Results are clamped to 0..10: 20 becomes 10, and 3 - 5 becomes 0. From the end the offset is
  // added to the size, so -4 gives 6. The unknown origin 7 leaves the position at 3.
  for (Seek s : {Seek{0, 20, soFromBeginning, 10}, Seek{3, -5, soFromCurrent, 0}, Seek{3, -4, soFromEnd, 6},
                 Seek{3, 1, 7, 3}}) {
    stream.Seek(s.from, soFromBeginning);
    EXPECT_EQ(stream.Seek(s.offset, s.origin), s.expected) << s.from << " " << s.offset << " " << s.origin;
  }
  char out[4] = {};
  stream.Seek(9, soFromBeginning);
  // One byte remains at position 9, so Read returns 1 for a request of 4, then 0 at the end,
  // without raising.
  EXPECT_EQ(stream.Read(out, 4), 1);
  EXPECT_EQ(stream.Read(out, 4), 0);
}

TEST(StringStream, WritesIntoItsOwnCopy) {
  const std::string original = "abc";
  TZQStringStream stream(original);
  stream.Seek(1, soFromBeginning);
  // Overwrites b and c and then grows the text by one, since 1 + 3 passes the old length of 3.
  stream.WriteBuffer("XYZ", 3);
  EXPECT_EQ(stream.DataString(), "aXYZ");
  EXPECT_EQ(original, "abc");
  // Shrinking below the position, which is 4 here, pulls the position back to the new end.
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.DataString(), "aX");
}

TEST(ByteStream, BytesAreWhatWasWritten) {
  TZQByteStream stream;
  stream.WriteBuffer("he", 2);
  stream.WriteBuffer("llo", 3);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  stream.Seek(1, soFromBeginning);
  char two[2];
  stream.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "el");
  // Two bytes are left after "el". ReadBuffer must deliver the full amount, so asking for 3 raises
  // where Read would return less.
  EXPECT_THROW(stream.ReadBuffer(two, 3), EReadError);
  TZQByteStream copy;
  // Copies the whole content although the position is past the start.
  stream.SaveToStream(copy);
  EXPECT_EQ(copy.Bytes(), stream.Bytes());
}

class TickTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<ManualClock>(1000);
    scoped_ = std::make_unique<ScopedClockSource>(clock_);
    // Runs after the clock has been swapped, so the counter starts from the manual 1000 and not
    // from a tick of the previous clock.
    TZQTickCount64::InitTickCount64();
  }
  void TearDown() override {
    // The same order applies on the way out: first the former clock comes back, then the counter
    // restarts on it, so later tests do not inherit manual ticks.
    scoped_.reset();
    TZQTickCount64::InitTickCount64();
  }
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<ScopedClockSource> scoped_;
};

TEST_F(TickTest, StartsAbove32BitsAndCountsWraps) {
  // The counter starts one full wrap up, so the result is 2^32 + 1000 although the clock says
  // 1000.
  EXPECT_EQ(TZQTickCount64::GetTickCount64(), (int64_t{1} << 32) + 1000);
  clock_->SetMs(4294967290u);
  const int64_t before = GetZQTickCount64();
  clock_->SetMs(uint64_t{1} << 32 | 5);  // the 32-bit tick wraps to 5
  // 4294967290 is 6 below the wrap and the new tick is 5 past it, so 6 + 5 = 11 milliseconds
  // passed.
  EXPECT_EQ(GetZQTickCount64() - before, 11);
}

TEST_F(TickTest, ConcurrentCallersNeverSeeItGoDown) {
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    for (int i = 0; i < 20000; ++i) clock_->AdvanceMs(1 << 20);  // wraps every 4096 steps
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> drops{0};
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      // Kept per reader, since an order can only be expected between the calls of one thread.
      int64_t last = 0;
      while (!stop) {
        const int64_t now = GetZQTickCount64();
        if (now < last) ++drops;
        last = now;
      }
    });
  mover.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(drops.load(), 0);
}

// One event resets itself and the other stays set until it is reset; a null result means that none
// was signalled in time.
TEST(InterfacedEvent, WaitForMultipleEventsReturnsTheSignalledOne) {
  IEventPtr newItem = std::make_shared<TZQInterfacedEvent>(false, false);
  IEventPtr terminate =
      std::make_shared<TZQInterfacedEvent>(TZQInterfacedEvent::TZQResetMode::rmManualReset, false);
  const std::vector<IEventPtr> events = {newItem, terminate};
  EXPECT_EQ(WaitForMultipleEvents(events, 0, false), nullptr);
  terminate->SetEvent();
  EXPECT_EQ(WaitForMultipleEvents(events, 0, false), terminate);
  EXPECT_EQ(WaitForMultipleEvents(events, 0, false), terminate) << "manual reset stays set";
  // A null entry in the array gives the same null result instead of an exception.
  EXPECT_EQ(WaitForMultipleEvents(std::vector<IEventPtr>{newItem, nullptr}, 0, false), nullptr);
}

TEST(InterfacedEvent, AnAutomaticResetEventIsConsumedByItsWait) {
  // The second argument is the initial state, so the first wait succeeds without SetEvent and uses
  // the signal up.
  auto event = std::make_shared<TZQInterfacedEvent>(false, true);
  EXPECT_EQ(event->WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(event->WaitFor(0), TWaitResult::wrTimeout);
  event->SetEvent();
  event->ResetEvent();
  EXPECT_EQ(event->WaitFor(0), TWaitResult::wrTimeout);
  EXPECT_NE(event->GetHandle(), nullptr);
}

class TWidgetObject : public TZQObject {
 public:
  // Passes no name: the class and method in the log line are found by LogMethodCall.
  void DoWork() { LogMethodCall(); }
};

TEST(ZQObject, LogsItsMethodCallsAndDescribesItself) {
  // Must exist before DoWork runs, or the line would not be captured.
  TDebugOutputCapture capture;
  TWidgetObject object;
  object.DoWork();
  const std::string log = capture.Take();
  EXPECT_NE(log.find("; TWidgetObject.DoWork"), std::string::npos) << log;
  EXPECT_EQ(object.GetDebugData()->ReadText("ClassName", u""), u"TWidgetObject");
  auto event = std::make_shared<TZQInterfacedEvent>(false, false);
  EXPECT_EQ(event->GetClassName(), "TZQInterfacedEvent");
}

}  // namespace
}  // namespace duzudora
