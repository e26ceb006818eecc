/*
 * Tests the heap objects and the memory block and stream built on them, including what happens
 * when the heap calls underneath fail. Blocks are made, resized and freed through the heap
 * interface, while HeapBlockCount and HeapBytesInUse read the raw handle to check the totals.
 * ScopedHeapFaults makes chosen calls fail for the length of a scope, and the tests then look at
 * the exception, the log and the caller's data. The last test follows ownership: a TZQHeapMem
 * keeps its heap alive until it is destroyed.
 */
#include "duzudora/core/zq_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

// Parameter of HeapEdges. The name becomes part of the test name, so gtest accepts only letters,
// digits and underscores in it.
struct HeapKind {
  const char* name;
  std::function<IZQHeapPtr()> make;
};

class HeapEdges : public testing::TestWithParam<HeapKind> {};

TEST_P(HeapEdges, ZeroSizesAndNilFollowTheAllocatorRules) {
  IZQHeapPtr heap = GetParam().make();
  EXPECT_EQ(heap->AllocMem(0), nullptr);
  heap->FreeMem(nullptr);  // nothing happens

  void* p = nullptr;
  heap->ReallocMem(p, 16);  // nil: allocates
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 16);
  heap->ReallocMem(p, 4096);  // grows and keeps the content
  // Byte 15 is the last one filled before the growth, so the check reaches the end of the old
  // content.
  EXPECT_EQ(static_cast<uint8_t*>(p)[15], 0xAB);
  // The pointer is passed by reference and comes back null, so the caller is not left with a freed
  // address.
  heap->ReallocMem(p, 0);  // to 0: frees
  EXPECT_EQ(p, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, HeapEdges,
                         testing::Values(HeapKind{"Private", [] { return CreateHeap(1 << 16); }},
                                         HeapKind{"Default", [] { return GetDefaultHeap(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateHeap, DestroyingTheHeapFreesWhatIsLeft) {
  auto heap = std::make_shared<TZQHeap>(0);
  // No pointer is kept, so only the end of the heap itself can free these blocks.
  for (int i = 0; i < 10; ++i) heap->AllocMem(100);
  EXPECT_EQ(HeapBlockCount(heap->Handle()), 10u);
  heap.reset();  // LeakSanitizer reports the blocks if they were left
}

// Blocks made on one thread and resized and freed on others: the heap's
// counts stay exact at every step, and a block of another heap is refused
// and stays where it is.
TEST(PrivateHeap, CountsStayExactAcrossThreads) {
  auto heap = std::make_shared<TZQHeap>(0);
  const HeapHandle handle = heap->Handle();
  constexpr int kThreads = 8;
  constexpr int kBlocks = 500;
  // One list per thread, so the threads can append without a lock.
  std::vector<std::vector<void*>> made(kThreads);
  // Runs work(0) to work(n - 1) on separate threads and joins them all. The totals are compared
  // between these phases, when no worker is running.
  auto run = [](int n, const std::function<void(int)>& work) {
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back(work, t);
    for (auto& th : threads) th.join();
  };
  run(kThreads, [&](int t) {
    // Sizes go through 1 to 100 with a different start per thread: thread 3 begins with 4, 5, 6.
    for (int i = 0; i < kBlocks; ++i) made[size_t(t)].push_back(heap->AllocMem(1 + (i + t) % 100));
  });
  // Adds up the same formula: 500 blocks are five rounds of 5050 bytes, so 25250 per thread and
  // 202000 for all eight.
  size_t bytes = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kBlocks; ++i) bytes += size_t(1 + (i + t) % 100);
  EXPECT_EQ(HeapBlockCount(handle), size_t(kThreads * kBlocks));
  EXPECT_EQ(HeapBytesInUse(handle), bytes);

  // Each thread grows every block of its neighbour to 200 bytes.
  run(kThreads, [&](int t) {
    // The reference matters: a resized block may move, and the new address must end up in the list
    // for the later free. Thread 7 wraps round to list 0, so no two threads share a list.
    for (void*& p : made[size_t((t + 1) % kThreads)]) heap->ReallocMem(p, 200);
  });
  EXPECT_EQ(HeapBlockCount(handle), size_t(kThreads * kBlocks));
  EXPECT_EQ(HeapBytesInUse(handle), size_t(kThreads * kBlocks * 200));

  IZQHeapPtr other = CreateHeap(0);
  void* foreign = other->AllocMem(10);
  EXPECT_FALSE(HeapFree(handle, 0, foreign));
  EXPECT_EQ(HeapBlockCount(handle), size_t(kThreads * kBlocks));
  other->FreeMem(foreign);

  run(kThreads, [&](int t) {
    // A step of 3 instead of 1 means each block is freed by a thread that neither made nor resized
    // it.
    for (void* p : made[size_t((t + 3) % kThreads)]) heap->FreeMem(p);
  });
  EXPECT_EQ(HeapBlockCount(handle), 0u);
  EXPECT_EQ(HeapBytesInUse(handle), 0u);
}

class HeapFailures : public testing::Test {
 protected:
  // Adds newly captured text to log_ and returns the whole, so a second call in a failure message
  // still shows what the first one took.
  std::string Log() {
    log_ += capture_.Take();
    return log_;
  }
  TDebugOutputCapture capture_;
  std::string log_;
};

TEST_F(HeapFailures, CreateAllocAndReallocLogAndRaiseOutOfMemory) {
  {
    // The inner braces end the fault before the next step, which needs a working heap.
    ScopedHeapFaults faults({.create = true});
    EXPECT_THROW(CreateHeap(4096), EOutOfMemory);
    EXPECT_NE(Log().find("HeapCreate(4096 bytes) failed. Error code: 12"), std::string::npos) << Log();
  }
  IZQHeapPtr heap = CreateHeap(0);
  {
    ScopedHeapFaults faults({.alloc = true});
    EXPECT_THROW(heap->AllocMem(77), EOutOfMemory);
    EXPECT_NE(Log().find("HeapAlloc(77 bytes) failed. Error code: 12"), std::string::npos) << Log();
  }
  void* p = heap->AllocMem(8);
  std::memcpy(p, "12345678", 8);
  {
    ScopedHeapFaults faults({.realloc = true});
    // Works on a copy, since ReallocMem can change the pointer it is given; q still equal to p
    // shows that the failed call left it alone.
    void* q = p;
    EXPECT_THROW(heap->ReallocMem(q, 64), EOutOfMemory);
    EXPECT_EQ(q, p) << "the caller keeps its block";
    char expected[64];
    // The log prints the address as 16 upper-case hex digits with leading zeros, so the expected
    // text is built at run time.
    std::snprintf(expected, sizeof expected, "HeapReAlloc(%016llX, 64 bytes) failed. Error code: 12",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
  }
  EXPECT_EQ(std::memcmp(p, "12345678", 8), 0);
  heap->FreeMem(p);
}

TEST_F(HeapFailures, AFailedFreeIsLoggedAndNotRaised) {
  IZQHeapPtr heap = CreateHeap(0);
  void* p = heap->AllocMem(8);
  {
    ScopedHeapFaults faults({.free = true});
    EXPECT_NO_THROW(heap->FreeMem(p));
  }
  char expected[64];
  std::snprintf(expected, sizeof expected, "HeapFree(%016llX) failed. Error code: 22",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  EXPECT_NE(Log().find(expected), std::string::npos) << Log();
  // The block is still on the heap and goes with it.
}

// FPtr and FSize change together or not at all: after the failed step from 32 to 64 they still
// describe the 32-byte block.
TEST_F(HeapFailures, AFailedHeapMemReallocKeepsTheBlockAndItsSize) {
  TZQHeapMem mem(CreateHeap(0), 32);
  void* before = mem.FPtr;
  {
    ScopedHeapFaults faults({.realloc = true});
    EXPECT_THROW(mem.Realloc(64), EOutOfMemory);
  }
  EXPECT_EQ(mem.FPtr, before);
  EXPECT_EQ(mem.FSize, 32);
  mem.Realloc(0);
  EXPECT_EQ(mem.FPtr, nullptr);
  EXPECT_EQ(mem.FSize, 0);
}

TEST(DefaultHeap, ThreadsRacingForItShareOneInstance) {
  std::vector<std::thread> threads;
  // Sized up front and never resized, so each thread can write its own slot without a lock.
  std::vector<IZQHeap*> seen(16);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetDefaultHeap().get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<IZQHeap*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], TZQDefaultHeap::GetDefaultHeap().get());
}

// Seek cannot go past the size; SetSize and Write are what enlarge it. Three bytes written at
// position 10 give a size of 13, and the block underneath is 13 bytes as well, with no spare room.
TEST(HeapMemoryStream, WritingPastTheEndGrowsToExactlyTheEndOfTheWrite) {
  TZQHeapMemoryStream stream(CreateHeap(0), 0);
  EXPECT_EQ(stream.Seek(10, soFromBeginning), 0) << "seek clamps to the size";
  stream.SetSize(10);
  EXPECT_EQ(stream.Seek(10, soFromBeginning), 10);
  EXPECT_EQ(stream.Write("abc", 3), 3);
  EXPECT_EQ(stream.Size(), 13);
  EXPECT_EQ(stream.HeapMem().FSize, 13);

  // With a size of 13, 100 is cut to 13, 100 back from there stops at 0, and 3 before the end is
  // 10.
  EXPECT_EQ(stream.Seek(100, soFromBeginning), 13);
  EXPECT_EQ(stream.Seek(-100, soFromCurrent), 0);
  EXPECT_EQ(stream.Seek(-3, soFromEnd), 10);
  // Zero-filled, so the three bytes read are followed by the terminator that EXPECT_STREQ needs.
  char buf[8] = {};
  EXPECT_EQ(stream.Read(buf, 8), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(stream.Read(buf, 8), 0);
  // Shrinking pulls the position along, here from 13 to 5.
  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 5);
}

TEST(HeapMemoryStream, ReleasedMemoryKeepsItsHeapAlive) {
  TZQHeapMem released;
  std::weak_ptr<IZQHeap> weakHeap;
  {
    IZQHeapPtr heap = CreateHeap(0);
    weakHeap = heap;
    TZQHeapMemoryStream stream(heap, 0);
    stream.WriteBuffer("hello", 5);
    // Moves the block out of the stream, which starts again at size 0 and can still be written to.
    released = stream.ReleaseMem();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.HeapMem().FHeap, heap) << "the stream keeps an empty block on the same heap";
    stream.WriteBuffer("x", 1);
  }
  // The local heap pointer and the stream are gone, so released holds the last reference.
  EXPECT_FALSE(weakHeap.expired());
  ASSERT_EQ(released.FSize, 5);
  EXPECT_EQ(std::memcmp(released.FPtr, "hello", 5), 0);
  released.Destroy();
  EXPECT_TRUE(weakHeap.expired());
}

}  // namespace
}  // namespace duzudora
