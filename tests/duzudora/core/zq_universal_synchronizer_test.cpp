// TZQUniversalSynchronizer: the facade over each lock kind.
#include "duzudora/core/zq_universal_synchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "duzudora/core/zq_method.h"
#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

// ---- the universal synchroniser ---------------------------------------------------

TEST(UniversalSynchronizer, UnlockedFacadeAdmitsTwoWritersAtOnce) {
  // Nothing locks underneath this facade, so both writers can be between BeginWrite and EndWrite
  // together.
  auto facade = TZQUniversalSynchronizer::CreateUnlocked();
  std::atomic<int> inside{0};
  bool sawOther[2] = {false, false};
  TStepThread a, b;
  // Each writer counts itself in and stays inside until the count is 2. Nobody counts out, so the
  // first arrival cannot miss the second, and both flags come true only if the two write holds
  // overlap.
  auto write = [&](int i) {
    facade->BeginWrite();
    inside.fetch_add(1);
    sawOther[i] = WaitUntil([&] { return inside.load() == 2; });
    facade->EndWrite();
  };
  a.Post([&] { write(0); });
  b.Post([&] { write(1); });
  ASSERT_TRUE(a.WaitIdle());
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_TRUE(sawOther[0] && sawOther[1]);
}

TEST(UniversalSynchronizer, FacadeOverNonRecursiveSectionBlocksASecondReader) {
  auto lock = TZQNonRecursiveCriticalSection::Create();
  auto facade = TZQUniversalSynchronizer::Create(std::shared_ptr<IZQNonRecursiveCriticalSection>(lock));
  TStepThread first, second;
  std::atomic<bool> secondIn{false};
  first.Run([&] { facade->BeginRead(); });
  second.Post([&] {
    facade->BeginRead();
    secondIn = true;
    facade->EndRead();
  });
  // TryEnter is called from the test's own thread while first still holds the section through its
  // BeginRead. The hold is then ended on first too, the thread that entered.
  EXPECT_FALSE(lock->TryEnter()) << "the read side holds the section";
  EXPECT_FALSE(secondIn.load());
  first.Run([&] { facade->EndRead(); });
  ASSERT_TRUE(second.WaitIdle());
  EXPECT_TRUE(secondIn.load());
}

TEST(UniversalSynchronizer, FacadeOverTheSynchroniserDropsTheWriteBeginsBoolean) {
  auto mrew = TZQMREWSynchronizer::Create({TZQMREWLogFlag::rwGenerateStats});
  auto facade = TZQUniversalSynchronizer::Create(std::shared_ptr<IZQMREWSynchronizer>(mrew));
  // BeginWrite must be void here, so a caller of the facade has no result to act on.
  static_assert(std::is_void_v<decltype(facade->BeginWrite())>);
  TThreadMethod beginRead, endRead, beginWrite, endWrite;
  // The calls below go through these four method values, so a begin and an end bound the wrong way
  // round would show in the lock's state.
  facade->GetSynchMethods(beginRead, endRead, beginWrite, endWrite);
  beginWrite();
  EXPECT_TRUE(mrew->IsWriting());
  endWrite();
  EXPECT_FALSE(mrew->IsWriting());
  beginRead();
  EXPECT_TRUE(mrew->IsReading());
  endRead();
  // One write and one read have completed by now, and the level stands at 1, not 2.
  EXPECT_EQ(mrew->RevisionLevel(), 1u);
}

TEST(UniversalSynchronizer, FacadeOverSectionsEntersOnBothSides) {
  auto plain = TCriticalSection::Create();
  auto diagnostic = TZQCriticalSection::Create();
  const std::vector<std::pair<IZQUniversalSynchronizerPtr, std::function<bool()>>> cases = {
      {TZQUniversalSynchronizer::Create(std::shared_ptr<ICriticalSection>(plain)),
       [&] {
         // A probe that gets in must leave again, or the other thread would keep the section and
         // block the next begin.
         const bool got = plain->TryEnter();
         if (got) plain->Leave();
         return got;
       }},
      {TZQUniversalSynchronizer::Create(std::shared_ptr<IZQCriticalSection>(diagnostic)),
       [&] { return !diagnostic->IsLocked(); }},
  };
  for (const auto& [facade, freeForOthers] : cases) {
    TStepThread other;
    bool free = true;
    for (const bool write : {false, true}) {
      write ? facade->BeginWrite() : facade->BeginRead();
      // The probe runs on another thread because a section that its owner may re-enter would let
      // the holder in and look free.
      other.Run([&] { free = freeForOthers(); });
      EXPECT_FALSE(free);
      write ? facade->EndWrite() : facade->EndRead();
    }
  }
}

}  // namespace
}  // namespace duzudora
