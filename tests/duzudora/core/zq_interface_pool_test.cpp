#include "duzudora/core/zq_interface_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {
namespace {

std::atomic<int> g_alive{0};

class Widget : public TZQInterfacedPoolObject {
 public:
  explicit Widget(IZQInterfacePoolPtr pool) : TZQInterfacedPoolObject(std::move(pool)) { ++g_alive; }
  ~Widget() override { --g_alive; }
  void InitPoolObject() override {
    ++inits;
    if (failInit) throw std::runtime_error("init failed");
  }
  void ClearPoolObject() override {
    ++clears;
    payload.clear();
    if (failClear) throw std::runtime_error("clear failed");
  }
  int inits = 0;
  int clears = 0;
  bool failInit = false;
  bool failClear = false;
  std::string payload;
};

class WidgetPool : public TZQInterfacePool, public std::enable_shared_from_this<WidgetPool> {
 public:
  using TZQInterfacePool::TZQInterfacePool;
  std::shared_ptr<Widget> Get() {
    if (auto* idle = GetPoolObject(true)) return TZQInterfacedPoolObject::Share(static_cast<Widget*>(idle));
    return TZQInterfacedPoolObject::Create<Widget>(shared_from_this());
  }
  TZQInterfacedPoolObject* Take(bool init) { return GetPoolObject(init); }
};

class InterfacePool : public testing::Test {
 protected:
  std::shared_ptr<WidgetPool> MakePool(int32_t capacity) {
    pool_ = std::make_shared<WidgetPool>(GetDefaultHeap(), capacity);
    return pool_;
  }
  void TearDown() override {
    if (pool_) pool_->Shutdown();
    pool_.reset();
    EXPECT_EQ(g_alive.load(), 0);
  }
  std::shared_ptr<WidgetPool> pool_;
};

TEST_F(InterfacePool, CapacityZeroFreesEveryRelease) {
  auto pool = MakePool(0);
  auto w = pool->Get();
  EXPECT_EQ(g_alive, 1);
  w.reset();
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->IdleCount(), 0);
}

TEST_F(InterfacePool, KeepsUpToItsCapacityAndHandsOutLastInFirstOut) {
  auto pool = MakePool(2);
  auto a = pool->Get(), b = pool->Get(), c = pool->Get();
  Widget *pa = a.get(), *pb = b.get();
  a->payload = "a";
  a.reset();
  b.reset();
  c.reset();  // pool full: freed
  EXPECT_EQ(g_alive, 2);
  EXPECT_EQ(pool->IdleCount(), 2);

  auto first = pool->Get(), second = pool->Get();
  EXPECT_EQ(first.get(), pb);
  EXPECT_EQ(second.get(), pa);
  EXPECT_TRUE(second->payload.empty()) << "emptied on its way back";
  EXPECT_EQ(second->clears, 1);
  EXPECT_EQ(second->inits, 2) << "after construction and when handed out again";
  EXPECT_EQ(second->RefCount(), 1);
}

TEST_F(InterfacePool, AfterShutdownNothingIsHandedOutAndReleasesFree) {
  auto pool = MakePool(4);
  pool->Get().reset();
  EXPECT_EQ(pool->IdleCount(), 1);
  pool->Shutdown();
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->Take(true), nullptr);
  auto fresh = pool->Get();
  EXPECT_EQ(g_alive, 1);
  fresh.reset();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(InterfacePool, AnObjectWithoutAPoolIsFreedOnItsLastRelease) {
  auto w = TZQInterfacedPoolObject::Create<Widget>(nullptr);
  auto w2 = w;
  EXPECT_EQ(w->RefCount(), 2);
  w.reset();
  EXPECT_EQ(g_alive, 1);
  w2.reset();
  EXPECT_EQ(g_alive, 0);
}

// The last release empties the object at once; a weak reference left keeps
// it out of the pool (it must not be handed out twice) until the weak goes.
TEST_F(InterfacePool, AWeakReferenceLeftDelaysOnlyTheReturnOfTheEmptiedObject) {
  auto pool = MakePool(4);
  auto w = pool->Get();
  Widget* raw = w.get();
  w->payload = "held";
  std::weak_ptr<Widget> weak = w;
  w.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(raw->clears, 1);
  EXPECT_TRUE(raw->payload.empty());
  EXPECT_EQ(raw->RefCount(), 0);
  EXPECT_EQ(pool->IdleCount(), 0);
  auto other = pool->Get();
  EXPECT_NE(other.get(), raw);
  weak.reset();
  EXPECT_EQ(pool->IdleCount(), 1);
  auto again = pool->Get();
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->clears, 1) << "emptied once";

  // Without a pool, or with the pool shut down, the object is freed when the
  // weak reference goes.
  auto loose = TZQInterfacedPoolObject::Create<Widget>(nullptr);
  std::weak_ptr<Widget> looseWeak = loose;
  loose.reset();
  weak = again;
  again.reset();
  pool->Shutdown();
  EXPECT_EQ(g_alive, 3);
  looseWeak.reset();
  weak.reset();
  other.reset();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(InterfacePool, AnInitThatRaisesFreesTheObjectAndReachesTheCaller) {
  auto pool = MakePool(4);
  auto w = pool->Get();
  Widget* raw = w.get();
  w.reset();  // idle now
  raw->failInit = true;
  EXPECT_THROW(pool->Get(), std::runtime_error);
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->IdleCount(), 0);
}

TEST_F(InterfacePool, AClearThatRaisesOnTheLastReleaseFreesTheObject) {
  auto pool = MakePool(4);
  auto w = pool->Get();
  w->failClear = true;
  w.reset();  // a release cannot raise; the pool frees the object
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->IdleCount(), 0);
}

TEST_F(InterfacePool, ReleaseObjectRaisesWhatClearPoolObjectRaises) {
  auto pool = MakePool(4);
  auto* w = new Widget(pool);
  w->failClear = true;
  EXPECT_THROW(pool->ReleaseObject(w), std::runtime_error);
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->IdleCount(), 0);
}

// Large pools keep idle objects per thread. A thread that is still running
// with objects of its own idle: IdleCount sees them, Shutdown from another
// thread frees them, and what that thread releases afterwards is freed.
TEST_F(InterfacePool, ShutdownFreesObjectsIdleOnARunningThread) {
  auto pool = MakePool(256);
  std::latch released(1), shutDown(1), done(1);
  std::thread owner([&] {
    std::vector<std::shared_ptr<Widget>> held;
    for (int i = 0; i < 6; ++i) held.push_back(pool->Get());
    std::shared_ptr<Widget> late = pool->Get();
    held.clear();
    released.count_down();
    shutDown.wait();
    late.reset();
    done.count_down();
  });
  released.wait();
  EXPECT_EQ(g_alive, 7);
  EXPECT_EQ(pool->IdleCount(), 6);
  pool->Shutdown();
  EXPECT_EQ(g_alive, 1) << "only the object still held";
  shutDown.count_down();
  done.wait();
  EXPECT_EQ(g_alive, 0);
  EXPECT_EQ(pool->IdleCount(), 0);
  owner.join();
}

// Many more threads than a pool gives caches to, each ending with objects
// idle: what they leave behind stays within the capacity, and a new request
// on this thread is served from it.
TEST_F(InterfacePool, EndingThreadsLeaveAtMostTheCapacityIdle) {
  constexpr int32_t kCapacity = 256;
  auto pool = MakePool(kCapacity);
  std::vector<std::thread> threads;
  for (int t = 0; t < 40; ++t)
    threads.emplace_back([&pool] {
      std::vector<std::shared_ptr<Widget>> held;
      for (int i = 0; i < 48; ++i) held.push_back(pool->Get());
    });
  for (auto& t : threads) t.join();
  const int32_t idle = pool->IdleCount();
  EXPECT_GT(idle, 0);
  EXPECT_LE(idle, kCapacity);
  EXPECT_EQ(g_alive.load(), idle) << "every object is either idle or freed";
  auto w = pool->Get();
  EXPECT_EQ(g_alive.load(), idle) << "served from the idle objects";
}

TEST_F(InterfacePool, FreeingAnObjectThatStillHasReferencesIsAnInvalidPointer) {
  auto w = TZQInterfacedPoolObject::Create<Widget>(nullptr);
  EXPECT_THROW(TZQInterfacedPoolObject::Free(w.get()), EInvalidPointer);
  EXPECT_EQ(g_alive, 1);
}

}  // namespace
}  // namespace duzudora
