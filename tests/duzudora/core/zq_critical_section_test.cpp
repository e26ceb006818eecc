// TZQCriticalSection: what each flag set logs, counts and dumps.
#include "duzudora/core/zq_critical_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "tests/duzudora/core/diagnostic_locks_fixture.h"

namespace duzudora {
namespace {

using CS = TZQCriticalSectionLogFlag;

// ---- plain mode --------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionWithoutDiagnosticFlagsCountsNothing) {
  // None of these flag sets turns on counting, so two entries still report a count of 0, a lock
  // time of -1 and no Enters in the dump, and the section is not registered.
  const TZQCriticalSectionLogFlagsSet cases[] = {
      {}, {CS::csDontRegister}, {CS::csLogCreate}, {CS::csDontRegister, CS::csLogCreate, CS::csLogDestroy}};
  for (const auto flags : cases) {
    SCOPED_TRACE(static_cast<int>(flags.Bits()));
    auto cs = TZQCriticalSection::Create(flags);
    cs->Enter();
    cs->Enter();
    EXPECT_EQ(cs->LockCount(), 0);
    EXPECT_EQ(cs->LockTimeInSec(), -1);
    EXPECT_FALSE(cs->IsLocked()) << "the holder's own holding";
    // A second thread is needed because IsLocked answers false to the holder itself.
    TNamedThread other("Other", {});
    bool locked = false;
    other.Run([&] { locked = cs->IsLocked(); });
    EXPECT_TRUE(locked);
    cs->Leave();
    // As many leaves as entries: the section is recursive and becomes free with the last one.
    cs->Leave();
    const IZQDataPtr dump = cs->SaveToZQData();
    EXPECT_EQ(dump->ReadInteger("Enters", -1), 0);
    EXPECT_EQ(cs->LockingThreadID(), 0u);
    EXPECT_FALSE(Registered(ZQCriticalSectionRegistry(), cs.get()));
  }
  // Checked once after the loop, so it covers the output of all four flag sets.
  EXPECT_EQ(Log().find("CS-"), std::string::npos);
}

// ---- log lines ------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionLogsEnterCollisionAndLeave) {
  // Both modes must write the same lines, except that statistics add the number of waiting threads
  // to the leave line.
  for (const bool stats : {false, true}) {
    SCOPED_TRACE(stats ? "statistics" : "logging");
    log_.clear();
    TZQCriticalSectionLogFlagsSet flags{CS::csLogEnter, CS::csLogLeave, CS::csLogCollision};
    if (stats) flags = flags + TZQCriticalSectionLogFlagsSet{CS::csGenerateStats};
    auto cs = TZQCriticalSection::Create(flags);
    TNamedThread holder("Holder", {"TOwner.Work", "TOwner.Run"});
    TNamedThread waiter("Waiter", {"TPeer.Poll", "TPeer.Loop"});
    holder.Run([&] { cs->Enter(); });
    // Posted and not run, because Enter blocks while the holder is inside and waiting for it here
    // would hang the test.
    waiter.Post([&] { cs->Enter(); });
    // The holder may leave only once the waiter is really waiting. With statistics the queue
    // length shows that, and the leave line then says 1; without them no queue is kept, so the
    // collision line is the signal.
    ASSERT_TRUE(stats ? WaitUntil([&] { return cs->SaveToZQData()->ReadInteger("WaitQueueLength", 0) == 1; })
                      : WaitForLine("CS-COLLIDED"));
    holder.Run([&] { cs->Leave(); });
    // Queued behind the posted Enter on the same thread, so it leaves a section that thread has
    // already entered.
    waiter.Run([&] { cs->Leave(); });
    // The stack is given innermost first, while this text starts with the outer short name:
    // TOwner.Work called by TOwner.Run reads as Run -> TOwner.Work.
    const std::string holderText = "{" + std::to_string(holder.id) + "|Holder}Run -> TOwner.Work";
    const std::string lines[] = {
        "; Holder; CS-ENTER: TOwner.Work (from Run)",
        "; Waiter; CS-ENTER: TPeer.Poll (from Loop)",
        "; Waiter; TPeer.Poll (from Loop) CS-COLLIDED with " + holderText,
        std::string("; Holder; CS-LEAVE: TOwner.Work (from Run)") + (stats ? "; 1 threads wait" : ""),
        std::string("; Waiter; CS-LEAVE: TPeer.Poll (from Loop)") + (stats ? "; 0 threads wait" : ""),
    };
    const std::string log = Log();
    // Looks for each line by itself, so the order between the two threads' lines is not fixed
    // here.
    for (const auto& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The ID outlives the leave and still names the last thread that held the section.
    EXPECT_EQ(cs->LockingThreadID(), waiter.id);
  }
}

// ---- statistics -------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionStatisticsPerThread) {
  auto cs = TZQCriticalSection::Create({CS::csGenerateStats});
  TNamedThread holder("Holder", {"TOwner.Work", "TOwner.Run"});
  // Takes a new dump on each call; a stored one would keep the old numbers.
  auto record = [&](const char* thread) {
    return cs->SaveToZQData()->ReadZQData("ThreadStats")->ReadZQData(thread);
  };

  holder.Run([&] { cs->Enter(); });
  EXPECT_EQ(record("Holder")->ReadInteger("Enters", 0), 1);
  holder.Run([&] { cs->Enter(); });
  EXPECT_EQ(record("Holder")->ReadInteger("Enters", 0), 2) << "nested entries count";
  EXPECT_FALSE(record("Holder")->Exists("AvgOwnedSec")) << "no leave yet";
  EXPECT_EQ(cs->LockCount(), 2);
  EXPECT_GE(cs->LockTimeInSec(), 0);
  EXPECT_TRUE(cs->IsLocked());
  // Starts as true, so the check below passes only if the holder really got false.
  bool lockedForHolder = true;
  holder.Run([&] { lockedForHolder = cs->IsLocked(); });
  EXPECT_FALSE(lockedForHolder);

  // Two threads collide with the one holder.
  TNamedThread w1("W1", {"TPeer.A"}), w2("W2", {"TPeer.B"});
  w1.Post([&] { cs->Enter(); });
  w2.Post([&] { cs->Enter(); });
  // A waiter is queued before its collision is counted: wait for both.
  ASSERT_TRUE(WaitUntil([&] {
    // The three numbers come from one dump, so they are compared within a single snapshot.
    const IZQDataPtr d = cs->SaveToZQData();
    return d->ReadInteger("WaitQueueLength", 0) == 2 && d->ReadInteger("Collisions", 0) == 2 &&
           d->ReadZQData("LockingThreadStat")->ReadInteger("Collisions", 0) == 2;
  }));
  IZQDataPtr dump = cs->SaveToZQData();
  EXPECT_EQ(dump->ReadInteger("Collisions", 0), 2);
  EXPECT_EQ(dump->ReadInteger("MaxQueueLength", 0), 2);
  EXPECT_TRUE(dump->ReadZQData("WaitQueue")->Exists("W1"));
  EXPECT_TRUE(dump->ReadZQData("WaitQueue")->Exists("W2"));
  EXPECT_EQ(LayoutOf(dump->ReadZQData("WaitQueue")->ReadZQData("W1")),
            (std::vector<std::string>{"ThreadID:Integer", "ThreadName:Text", "CallStack:ZQData",
                                      "WaitSince:Int64", "ElapsedMiliSec:Double"}));
  IZQDataPtr holderStat = dump->ReadZQData("LockingThreadStat");
  // Both collisions fell into the same stay of the holder, so session, maximum and total are all
  // 2.
  EXPECT_EQ(holderStat->ReadInteger("SessionCollisions", 0), 2);
  EXPECT_EQ(holderStat->ReadInteger("MaxSessionCollisions", 0), 2);
  EXPECT_EQ(holderStat->ReadInteger("Collisions", 0), 2);

  // The holder entered twice, so the waiters can proceed only after the second leave.
  holder.Run([&] {
    cs->Leave();
    cs->Leave();
  });
  // Which waiter gets in first is open. Both leaves are posted at once, because waiting for W1
  // alone would hang if W2 had entered first and had no leave queued yet.
  w1.Post([&] { cs->Leave(); });
  w2.Post([&] { cs->Leave(); });
  // The dump below is taken only when both threads have finished their leaves, or the queue might
  // not be empty yet.
  ASSERT_TRUE(w1.WaitIdle());
  ASSERT_TRUE(w2.WaitIdle());
  dump = cs->SaveToZQData();
  EXPECT_EQ(dump->ReadInteger("WaitQueueLength", -1), 0);
  EXPECT_FALSE(dump->Exists("WaitQueue"));
  EXPECT_EQ(dump->ReadInteger("MaxQueueLength", 0), 2);
  // The holder and the two waiters; a record stays after its thread has left.
  EXPECT_EQ(dump->ReadInteger("ThreadStatsCount", 0), 3);
  // With statistics a free section reports 0, unlike the -1 of a section that keeps none.
  EXPECT_EQ(cs->LockTimeInSec(), 0);

  // The holder's next entry starts a new session and keeps the maximum.
  holder.Run([&] { cs->Enter(); });
  holderStat = record("Holder");
  EXPECT_EQ(holderStat->ReadInteger("SessionCollisions", -1), 0);
  EXPECT_EQ(holderStat->ReadInteger("MaxSessionCollisions", 0), 2);
  // Two nested entries before and one now: the total runs on although the session counter went
  // back to 0.
  EXPECT_EQ(holderStat->ReadInteger("Enters", 0), 3);
  EXPECT_TRUE(holderStat->Exists("AvgOwnedSec"));
  holder.Run([&] { cs->Leave(); });
  EXPECT_EQ(cs->LockingThreadID(), holder.id) << "the last holder, after it left";
  EXPECT_EQ(cs->GetLockerDebugText(), "{" + std::to_string(holder.id) + "|Holder}Run -> TOwner.Work");
}

// ---- dumps ----------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionDumpLayoutPerMode) {
  struct Case {
    TZQCriticalSectionLogFlagsSet flags;
    std::vector<std::string> layout;
  };
  // The layouts compare names, types and order. Logging adds the flags and a collision thread;
  // statistics put the holder's record in that place and add free time, thread records and the
  // queue length. There is no WaitQueue entry because nobody waits.
  const Case cases[] = {
      {{},
       {"CreateLine:Text", "LockCounter:Integer", "Enters:Integer", "Leaves:Integer", "Collisions:Integer",
        "CriticalSection:ZQData", "LockTimeInSec:Double", "MaxQueueLength:Integer"}},
      {{CS::csLogEnter},
       {"CreateLine:Text", "LockCounter:Integer", "Enters:Integer", "Leaves:Integer", "Collisions:Integer",
        "LogFlags:ZQData", "LogCollisionThread:ZQData", "CriticalSection:ZQData", "LockTimeInSec:Double",
        "MaxQueueLength:Integer"}},
      {{CS::csGenerateStats},
       {"CreateLine:Text", "LockCounter:Integer", "Enters:Integer", "Leaves:Integer", "Collisions:Integer",
        "LogFlags:ZQData", "LockingThreadStat:ZQData", "CriticalSection:ZQData", "FreeTime:ZQData",
        "LockTimeInSec:Double", "ThreadStatsCount:Integer", "ThreadStats:ZQData", "WaitQueueLength:Integer",
        "MaxQueueLength:Integer"}},
  };
  for (const Case& c : cases) {
    auto cs = TZQCriticalSection::Create(c.flags);
    cs->Enter();
    cs->Enter();
    const IZQDataPtr dump = cs->SaveToZQData();
    EXPECT_EQ(LayoutOf(dump), c.layout);
    // The section as the recursive mutex knows it.
    const IZQDataPtr section = dump->ReadZQData("CriticalSection");
    EXPECT_EQ(LayoutOf(section),
              (std::vector<std::string>{"LockCount:Integer", "RecursionCount:Integer", "OwningThread:Integer",
                                        "LockSemaphore:Integer", "DebugInfo:ZQData"}));
    // Two entries by this thread give 2 in each mode, so this number does not depend on the
    // section's own counting.
    EXPECT_EQ(section->ReadInteger("RecursionCount", 0), 2);
    // The dump stores a signed integer, so it is cast back before it is compared with the unsigned
    // thread ID.
    EXPECT_EQ(static_cast<uint32_t>(section->ReadInteger("OwningThread", 0)), GetCurrentThreadId());
    EXPECT_EQ(LayoutOf(section->ReadZQData("DebugInfo")),
              (std::vector<std::string>{"Type_18:Integer", "CreatorBackTraceIndex:Integer",
                                        "EntryCount:Integer", "ContentionCount:Integer"}));
    cs->Leave();
    cs->Leave();
  }

  auto cs = TZQCriticalSection::Create({CS::csGenerateStats, CS::csLogEnter});
  cs->Enter();
  cs->Leave();
  const IZQDataPtr dump = cs->SaveToZQData();
  // The place of creation is recorded by Create, so this text depends on the name of the test.
  EXPECT_NE(dump->ReadText("CreateLine", u"").find(u"SectionDumpLayoutPerMode"), std::u16string::npos);
  EXPECT_EQ(dump->ReadZQData("LogFlags")->ReadStrings(),
            (std::vector<std::string>{"csGenerateStats", "csLogEnter"}));
  // Read after the leave: the record of the last holder remains, and AvgOwnedSec is present
  // because there is now a finished stay to average.
  const IZQDataPtr stat = dump->ReadZQData("LockingThreadStat");
  EXPECT_EQ(LayoutOf(stat), (std::vector<std::string>{
                                "ThreadID:Integer", "ThreadName:Text", "CallStack:ZQData", "Enters:Integer",
                                "Leaves:Integer", "Collisions:Integer", "SessionCollisions:Integer",
                                "MaxSessionCollisions:Integer", "TotalOwnedTime:Int64",
                                "LastEnteringTime:Int64", "TotalOwnedSec:Double", "AvgOwnedSec:Double"}));
  // Frames are numbered from 1 with the innermost first, so Body comes before Run, which called
  // it.
  EXPECT_EQ(stat->ReadZQData("CallStack")->ReadText("1", u""), u"TMainTest.Body (ln=100)");
  EXPECT_EQ(stat->ReadZQData("CallStack")->ReadText("2", u""), u"TMainTest.Run (ln=101)");
  EXPECT_EQ(LayoutOf(dump->ReadZQData("FreeTime")),
            (std::vector<std::string>{"BlockCount:Integer", "CreateTime:Int64", "ElapsedTime:Int64",
                                      "FreeSince:Int64", "LockedSince:Int64", "CollectedFreeTime:Int64",
                                      "FreeTimeRatio:Double"}));
}

}  // namespace
}  // namespace duzudora
