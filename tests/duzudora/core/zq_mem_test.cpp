/*
 * Tests resizable memory blocks taken from a pool that lies on a heap: windows onto other blocks,
 * recycling, file transfer, running out of memory and use from many threads. A window records a
 * source block and an offset and shows part of the source's bytes, so writes are seen on both
 * sides. Dropping the last reference to a block sends it back to its pool, where it waits emptied
 * for the next request or is freed. The pools created here are ended with Shutdown, which frees
 * the idle blocks.
 */
#include "duzudora/core/zq_mem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

class ZQMemTest : public testing::Test {
 protected:
  void SetUp() override { pool_ = CreateMemPool(CreateHeap(0), 4); }
  void TearDown() override { pool_->Shutdown(); }
  IZQMemPtr Block(const std::string& bytes) {
    IZQMemPtr mem = pool_->GetZQMem(static_cast<int32_t>(bytes.size()));
    std::memcpy(mem->GetMemory(), bytes.data(), bytes.size());
    return mem;
  }
  static std::string Bytes(const IZQMemPtr& mem) {
    return std::string(static_cast<const char*>(mem->GetMemory()), static_cast<size_t>(mem->GetSize()));
  }
  // The process id keeps parallel runs in separate directories. dir_ stays empty unless a test
  // calls this, and the destructor removes the directory only if it was set.
  fs::path TempFile(const char* name) {
    dir_ = fs::temp_directory_path() / ("zqmem_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    return dir_ / name;
  }
  ~ZQMemTest() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // A 16-byte block, a window on bytes 2-11 of it and a window on bytes 3-6
  // of that window.
  struct Nested {
    IZQMemPtr base, outer, inner;
  };
  Nested NestedWindows() {
    Nested n{Block("0123456789abcdef"), pool_->GetZQMem(), pool_->GetZQMem()};
    n.outer->Map(n.base, 2, 10);
    n.inner->Map(n.outer, 3, 4);
    return n;
  }
  IZQMemPoolPtr pool_;
  fs::path dir_;
};

TEST_F(ZQMemTest, AnEmptyBlockHasNoMemory) {
  IZQMemPtr mem = pool_->GetZQMem(0);
  EXPECT_EQ(mem->GetSize(), 0);
  EXPECT_EQ(mem->GetMemory(), nullptr);
  EXPECT_EQ(mem->GetPool(), pool_);
  mem->SetSize(5);
  TCZQMemBuffer* buffer = mem->GetMemBuffer();
  EXPECT_EQ(buffer->FData, mem->GetData());
  EXPECT_EQ(buffer->FSize, 5u);
}

TEST_F(ZQMemTest, AWindowOfAWindowRestsOnTheFirstBlock) {
  auto [base, outer, inner] = NestedWindows();
  auto* w = static_cast<TZQMem*>(inner.get());
  EXPECT_EQ(w->Source(), base);
  // inner starts at 3 within outer, which starts at 2 within base: 2 + 3 = 5. The source is base
  // itself, not outer, so the chain stays one step deep.
  EXPECT_EQ(w->Offset(), 5);
  EXPECT_EQ(Bytes(inner), "5678");
  static_cast<char*>(inner->GetMemory())[0] = 'X';
  EXPECT_EQ(Bytes(base), "01234X6789abcdef") << "both sides see writes";
}

TEST_F(ZQMemTest, AWindowGrowsOnlyWithinItsSource) {
  IZQMemPtr base = Block("0123456789abcdef");
  IZQMemPtr window = pool_->GetZQMem();
  window->Map(base, 4, 10);
  // The window starts at 4, so 12 bytes end at 16, exactly the end of the source; 13 would end at
  // 17.
  window->SetSize(12);
  EXPECT_EQ(Bytes(window), "456789abcdef");
  try {
    window->SetSize(13);
    FAIL() << "grew past its source";
  } catch (const EZQMem& e) {
    EXPECT_STREQ(e.what(), "ZQMem mapped SetSize failed: Value is out of range (13)");
  }
  // Neither a negative size nor one whose end wraps in 32 bits fits.
  for (int32_t size : {-1, INT32_MAX}) {
    try {
      window->SetSize(size);
      ADD_FAILURE() << size;
    } catch (const EZQMem& e) {
      EXPECT_EQ(std::string(e.what()),
                "ZQMem mapped SetSize failed: Value is out of range (" + std::to_string(size) + ")");
    }
  }
  // Refused sizes leave the window as it was. INT32_MAX is the case that wraps: 4 + INT32_MAX is
  // negative in 32 bits and would pass a plain test of the end.
  EXPECT_EQ(window->GetSize(), 12);
}

TEST_F(ZQMemTest, MapRefusesWindowsOutsideTheSource) {
  IZQMemPtr base = Block("0123456789abcdef");
  struct Case {
    int32_t offset, count;
  };
  // 8 + 9 is 17, one past the 16 bytes. The two cases with INT32_MAX have a sum that wraps below
  // zero in 32 bits, so the end cannot be checked by adding in int32_t.
  for (Case c : {Case{8, 9}, Case{-1, 4}, Case{4, -1}, Case{INT32_MAX, 10}, Case{10, INT32_MAX}}) {
    IZQMemPtr window = pool_->GetZQMem();
    try {
      window->Map(base, c.offset, c.count);
      ADD_FAILURE() << c.offset << "+" << c.count << " mapped";
    } catch (const EZQMem& e) {
      EXPECT_STREQ(e.what(), "ZQMem.Map failed: Offset and Count are out of range");
    }
  }
  IZQMemPtr whole = pool_->GetZQMem();
  whole->Map(base, 0, 16);
  EXPECT_EQ(whole->GetSize(), 16);
}

// Mapping a block onto itself, or onto a window that rests on it, would free
// the memory the window shows and leave the block a window on itself.
TEST_F(ZQMemTest, MapRefusesABlockOntoItselfOrItsOwnWindows) {
  auto [base, outer, inner] = NestedWindows();
  // Kept to show that a refused Map neither frees nor moves the block's memory.
  const void* memory = base->GetMemory();
  struct Case {
    const char* what;
    IZQMemPtr source;
  };
  for (const Case& c :
       {Case{"itself", base}, Case{"its window", outer}, Case{"a window of its window", inner}}) {
    SCOPED_TRACE(c.what);
    try {
      base->Map(c.source, 0, 4);
      ADD_FAILURE() << "mapped";
    } catch (const EZQMem& e) {
      EXPECT_STREQ(e.what(), "ZQMem.Map failed: Offset and Count are out of range");
    }
    auto* block = static_cast<TZQMem*>(base.get());
    EXPECT_EQ(block->Type(), TZQMemType::mtHeapMem);
    EXPECT_EQ(block->Source(), nullptr);
    EXPECT_EQ(base->GetMemory(), memory);
    EXPECT_EQ(Bytes(base), "0123456789abcdef");
  }
  EXPECT_EQ(Bytes(outer), "23456789ab");
  EXPECT_EQ(Bytes(inner), "5678");

  // A window may move onto another window of its own source.
  outer->Map(inner, 1, 2);
  // inner starts at 5, so its byte 1 is byte 6 of base. The moved window rests on base and not on
  // inner.
  EXPECT_EQ(static_cast<TZQMem*>(outer.get())->Source(), base);
  EXPECT_EQ(Bytes(outer), "67");
}

TEST_F(ZQMemTest, ARecycledBlockIsEmptyAndNotAWindow) {
  IZQMemPtr base = Block("0123456789");
  TZQMem* raw;
  {
    IZQMemPtr window = pool_->GetZQMem();
    // A bare pointer that does not keep the block alive; it is read only after the pool has handed
    // the same block out again.
    raw = static_cast<TZQMem*>(window.get());
    window->Map(base, 1, 3);
  }
  IZQMemPtr again = pool_->GetZQMem();
  EXPECT_EQ(again.get(), static_cast<IZQMem*>(raw));
  EXPECT_EQ(raw->Type(), TZQMemType::mtHeapMem);
  EXPECT_EQ(raw->Source(), nullptr);
  EXPECT_EQ(again->GetSize(), 0);
  EXPECT_EQ(again->GetMemory(), nullptr);
}

TEST_F(ZQMemTest, FilesRoundTripAndAnEmptyFileLoadsEmpty) {
  const fs::path file = TempFile("block.bin");
  Block(std::string("a\0b\xff", 4))->SaveToFile(file);
  // Starts larger than the file, so the load has to shrink it from 100 bytes to 4.
  IZQMemPtr loaded = pool_->GetZQMem(100);
  loaded->LoadFromFile(file);
  EXPECT_EQ(Bytes(loaded), std::string("a\0b\xff", 4));

  pool_->GetZQMem()->SaveToFile(file);
  EXPECT_EQ(fs::file_size(file), 0u);
  loaded->LoadFromFile(file);
  EXPECT_EQ(loaded->GetSize(), 0);

  EXPECT_THROW(loaded->LoadFromFile(dir_ / "missing"), EFOpenError);
  EXPECT_THROW(loaded->SaveToFile(dir_ / "no" / "such" / "dir"), EFCreateError);
}

TEST_F(ZQMemTest, AFileBeyondThe32BitRangeIsRefused) {
  const fs::path file = TempFile("huge.bin");
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The low 32 bits of this size are all zero, so a length cut to 32 bits would look like an
    // empty file.
    ASSERT_EQ(::ftruncate(fd, int64_t{1} << 32), 0);  // sparse: costs no disk
    ::close(fd);
  }
  IZQMemPtr mem = Block("keep");
  EXPECT_THROW(mem->LoadFromFile(file), EZQMem);
  EXPECT_EQ(Bytes(mem), "keep");
}

TEST_F(ZQMemTest, WriteToZQMemSizesAndCopies) {
  IZQMemPtr mem = Block("longer text");
  WriteToZQMem(mem, "abc", 3);
  EXPECT_EQ(Bytes(mem), "abc");
  WriteToZQMem(nullptr, "abc", 3);  // nothing to write into
  // A null source is accepted with a count of 0 and empties the block.
  WriteToZQMem(mem, nullptr, 0);
  EXPECT_EQ(mem->GetSize(), 0);
}

// A heap that answers with nil instead of raising, so the block's own
// out-of-memory path is reached.
class NilHeap : public IZQHeap {
 public:
  void* AllocMem(int32_t) override { return nullptr; }
  void ReallocMem(void*& ptr, int32_t) override { ptr = nullptr; }
  void FreeMem(void*) override {}
};

std::vector<int32_t> g_hookSizes;

TEST(ZQMemOutOfMemory, TheHookHearsOnlyOfSmallRequests) {
  IZQMemPoolPtr pool = CreateMemPool(std::make_shared<NilHeap>(), 0);
  OutOfMemoryHook = [](int32_t size) { g_hookSizes.push_back(size); };
  struct Case {
    int32_t size;
    bool hooked;
  };
  // The limit lies at 2000000: a request for 1999999 bytes still reaches the hook, one for 2000000
  // does not. The exception is raised in all four cases, whether or not the hook was called.
  for (Case c : {Case{1, true}, Case{1999999, true}, Case{2000000, false}, Case{50000000, false}}) {
    g_hookSizes.clear();
    try {
      pool->GetZQMem(c.size);
      ADD_FAILURE() << c.size;
    } catch (const EZQMemOutOfMemory& e) {
      EXPECT_EQ(std::string(e.what()), "ZQMem.SetSize failed (Size=" + std::to_string(c.size) + ")");
    }
    EXPECT_EQ(g_hookSizes, c.hooked ? std::vector<int32_t>{c.size} : std::vector<int32_t>{});
  }
  g_hookSizes.clear();
  try {
    // Built directly and not requested from the pool, so the failure comes from the constructor,
    // with its own message, and still reaches the hook.
    TZQMem direct(pool, 10);
    ADD_FAILURE();
  } catch (const EZQMemOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "CreateZQMem failed (Size=10)");
  }
  EXPECT_EQ(g_hookSizes, std::vector<int32_t>{10});
  // The hook is global and would otherwise stay set for later tests.
  OutOfMemoryHook = nullptr;
  pool->Shutdown();
}

TEST(ZQMemPool, ThreadsSharingOnePoolLeaveAtMostItsCapacityIdle) {
  IZQMemPoolPtr pool = CreateMemPool(CreateHeap(0), 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&pool, t] {
      std::vector<IZQMemPtr> held;
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 16 to 79 bytes, and each thread lets go of its three oldest blocks when
        // it holds six, so taking and returning overlap.
        held.push_back(pool->GetZQMem(16 + (i + t) % 64));
        if (held.size() > 5) held.erase(held.begin(), held.begin() + 3);
      }
    });
  for (auto& t : threads) t.join();
  // The threads' own vectors are gone after the joins, so every block has been returned; the pool
  // may keep no more than eight of them.
  EXPECT_LE(std::dynamic_pointer_cast<TZQInterfacePool>(pool)->IdleCount(), 8);
  pool->Shutdown();
  EXPECT_EQ(std::dynamic_pointer_cast<TZQInterfacePool>(pool)->IdleCount(), 0);
}

// Eight threads take blocks from a large pool (one with per-thread idle
// slots) and hand them over, so that most go back on another thread than
// the one that took them. No block is ever held by two owners at once (each
// owner's stamp is still intact when it lets go), none is lost, and once all
// are back the private heap holds no block and the pool keeps at most its
// capacity idle.
TEST(ZQMemPool, BlocksReturnedOnOtherThreadsAreNeitherLostNorSharedTwice) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  constexpr int32_t kCapacity = 2048;
  IZQHeapPtr heap = CreateHeap(0);
  const HeapHandle handle = std::dynamic_pointer_cast<TZQHeap>(heap)->Handle();
  IZQMemPoolPtr pool = CreateMemPool(heap, kCapacity);

  std::mutex lock;  // guards the two below
  std::vector<IZQMemPtr> handedOver;
  std::set<IZQMem*> owned;
  std::atomic<int> failures{0};
  auto stampOk = [](const IZQMemPtr& mem, uint32_t stamp) {
    const auto* p = static_cast<const uint32_t*>(mem->GetMemory());
    for (int32_t i = 0; i < mem->GetSize() / 4; ++i)
      if (p[i] != stamp) return false;
    return true;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<IZQMemPtr, uint32_t>> mine;
      for (int i = 0; i < kRounds; ++i) {
        // The thread goes into the top byte and the round into the lower 24 bits, so no two blocks
        // share a stamp: thread 3 in round 5 writes 0x03000005.
        const uint32_t stamp = uint32_t(t) << 24 | uint32_t(i);
        // Sizes are multiples of 4 from 4 to 256 bytes, so stamps fill them completely: thread 0
        // in round 10 gets 4 * (1 + 70 % 64) = 28.
        IZQMemPtr mem = pool->GetZQMem(4 * (1 + (i * 7 + t) % 64));
        if (mem->GetSize() != 4 * (1 + (i * 7 + t) % 64)) ++failures;
        {
          std::lock_guard guard(lock);
          if (!owned.insert(mem.get()).second) ++failures;  // handed out twice
        }
        auto* p = static_cast<uint32_t*>(mem->GetMemory());
        for (int32_t k = 0; k < mem->GetSize() / 4; ++k) p[k] = stamp;
        mine.emplace_back(std::move(mem), stamp);
        if (mine.size() < 4) continue;
        // Give the oldest away, and let go of one that another thread gave.
        IZQMemPtr theirs;
        {
          std::lock_guard guard(lock);
          if (!stampOk(mine.front().first, mine.front().second)) ++failures;
          handedOver.push_back(std::move(mine.front().first));
          if (handedOver.size() > 16) {
            // At 17 entries one is taken out, and the last moves into its slot so that the removal
            // does not shift the rest. The index changes with the round, so blocks of different
            // ages are picked.
            theirs = std::move(handedOver[size_t(i) % handedOver.size()]);
            handedOver[size_t(i) % handedOver.size()] = std::move(handedOver.back());
            handedOver.pop_back();
            // Must come before the release: once the block is back in the pool another thread may
            // get it and insert the same address, which would count as a failure.
            owned.erase(theirs.get());
          }
        }
        mine.erase(mine.begin());
        // Done outside the lock, so that returns to the pool can run in parallel with each other
        // and with requests.
        theirs.reset();  // back to the pool on this thread
      }
      std::lock_guard guard(lock);
      for (auto& [mem, stamp] : mine) {
        if (!stampOk(mem, stamp)) ++failures;
        owned.erase(mem.get());
      }
      mine.clear();
    });
  }
  for (auto& th : threads) th.join();
  {
    std::lock_guard guard(lock);
    for (auto& mem : handedOver) owned.erase(mem.get());
    handedOver.clear();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(owned.empty());
  // The pool still holds idle block objects here, yet the heap counts none: their data memory was
  // given back when they were returned.
  EXPECT_EQ(HeapBlockCount(handle), 0u);
  EXPECT_EQ(HeapBytesInUse(handle), 0u);
  auto* base = dynamic_cast<TZQInterfacePool*>(pool.get());
  ASSERT_NE(base, nullptr);
  EXPECT_GT(base->IdleCount(), 0);
  EXPECT_LE(base->IdleCount(), kCapacity);
  pool->Shutdown();
  EXPECT_EQ(base->IdleCount(), 0);
  // Released after the shutdown: freed, not kept.
  pool->GetZQMem(8).reset();
  EXPECT_EQ(base->IdleCount(), 0);
  EXPECT_EQ(HeapBlockCount(handle), 0u);
}

TEST(ZQMemPool, TheDefaultPoolIsSharedAndLiesOnTheDefaultHeap) {
  IZQMemPtr a = GetDefaultZQMem();
  // A null pool means the default one.
  IZQMemPtr b = GetPooledZQMem(nullptr);
  EXPECT_EQ(a->GetPool(), TZQMemPool::GetDefaultPool());
  EXPECT_EQ(b->GetPool(), TZQMemPool::GetDefaultPool());
  EXPECT_EQ(TZQMemPool::GetDefaultPool()->GetHeap(), GetDefaultHeap());
}

}  // namespace
}  // namespace duzudora
