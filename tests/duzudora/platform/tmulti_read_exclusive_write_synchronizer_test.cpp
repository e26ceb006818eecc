/*
 * Tests a lock that readers share, that a writer holds alone, and that the writing thread may
 * re-enter for reads and writes. Helper threads run a step to its end with Run, or leave it
 * pending with Post while WaitUntil watches WaitingWriters to learn that a writer has really
 * blocked. RevisionLevel counts outermost writes, and the result of BeginWrite tells whether
 * another thread wrote while the caller waited.
 */
#include "duzudora/platform/rtl/tmulti_read_exclusive_write_synchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

using Sync = TMultiReadExclusiveWriteSynchronizer;

TEST(TMultiReadExclusiveWriteSynchronizer, ReadersAreInsideTogether) {
  Sync sync;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool bothSeen[2] = {false, false};
  auto reader = [&](int i) {
    sync.BeginRead();
    // The mutex guards only the counter; wait_for releases it, so the second reader can count
    // itself in. Were reads exclusive, the first reader would time out and leave its flag false.
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    // Each reader waits, holding its read, until the other is inside too.
    bothSeen[i] = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside == 2; });
    lock.unlock();
    sync.EndRead();
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  EXPECT_TRUE(bothSeen[0] && bothSeen[1]);
}

// Writers exclude readers and each other; checked as an invariant while
// several threads mix reads and writes.
TEST(TMultiReadExclusiveWriteSynchronizer, WritersAreAlone) {
  Sync sync;
  std::atomic<int> readers{0}, writers{0}, faults{0};
  std::atomic<uint32_t> writes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread writes on one pass in three, shifted by its number: at i = 0 threads 0 and 3
        // write while 1 and 2 read.
        if ((i + t) % 3 == 0) {
          sync.BeginWrite();
          writes.fetch_add(1);
          // fetch_add returns the count before the addition, so anything but 0 means another
          // writer is inside.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) faults.fetch_add(1);
          writers.fetch_sub(1);
          sync.EndWrite();
        } else {
          sync.BeginRead();
          readers.fetch_add(1);
          if (writers.load() != 0) faults.fetch_add(1);
          readers.fetch_sub(1);
          sync.EndRead();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(sync.RevisionLevel(), writes.load()) << "one revision per write";
}

TEST(TMultiReadExclusiveWriteSynchronizer, WriterReentersAndReadsInsideItsWrite) {
  Sync sync;
  EXPECT_TRUE(sync.BeginWrite());
  EXPECT_TRUE(sync.BeginWrite());
  // These reads belong to the thread that holds the write. A lock that made them wait for the
  // writer to leave would deadlock here.
  sync.BeginRead();
  sync.BeginRead();
  sync.EndRead();
  sync.EndRead();
  sync.EndWrite();
  EXPECT_NE(sync.WriterID(), 0u) << "one level of the write is still held";
  sync.EndWrite();
  EXPECT_EQ(sync.WriterID(), 0u);
  EXPECT_EQ(sync.RevisionLevel(), 1u) << "a nested write is no new revision";

  // Another thread can now write.
  TStepThread other;
  bool got = false;
  other.Run([&] {
    got = sync.BeginWrite();
    sync.EndWrite();
  });
  EXPECT_TRUE(got);
  EXPECT_EQ(sync.RevisionLevel(), 2u);
}

TEST(TMultiReadExclusiveWriteSynchronizer, ReadBegunInsideAWriteOutlivesIt) {
  Sync sync;
  sync.BeginWrite();
  sync.BeginRead();
  sync.EndWrite();
  // Still a reader: another reader gets in, a writer waits.
  TStepThread other;
  other.Run([&] {
    sync.BeginRead();
    sync.EndRead();
  });
  TStepThread writer;
  writer.Post([&] {
    sync.BeginWrite();
    sync.EndWrite();
  });
  // The writer must be seen waiting first; only then does its finishing show that EndRead let it
  // in.
  ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
  sync.EndRead();
  EXPECT_TRUE(writer.WaitIdle());
}

TEST(TMultiReadExclusiveWriteSynchronizer, WriteBeginTellsWhetherAnotherThreadWroteMeanwhile) {
  Sync sync;
  EXPECT_TRUE(sync.BeginWrite()) << "no one wrote since the call";
  TStepThread second;
  // Starts true, so the false expected below must come from BeginWrite.
  bool result = true;
  second.Post([&] {
    result = sync.BeginWrite();
    sync.EndWrite();
  });
  // Without this wait, the second BeginWrite could come after the first write had ended, and would
  // then rightly return true.
  ASSERT_TRUE(WaitUntil([&] { return sync.WaitingWriters() == 1; }));
  sync.EndWrite();
  ASSERT_TRUE(second.WaitIdle());
  EXPECT_FALSE(result) << "the first writer wrote while the second waited";
  EXPECT_EQ(sync.RevisionLevel(), 2u);
}

}  // namespace
}  // namespace duzudora
