// The diagnostic critical section and read/write synchroniser: what each
// flag set logs, counts and dumps. Threads are scripted step by step; each
// has a name and the call stack its log lines should name.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

using CS = TZQCriticalSectionLogFlag;
using RW = TZQMREWLogFlag;

thread_local TZQCallStackLocationInfoArray t_stack;

TZQCallStackLocationInfoArray ThreadStack(int32_t) { return t_stack; }

void SetStack(std::span<const char* const> aNames) {
  t_stack.clear();
  int32_t line = 100;
  for (const char* name : aNames) {
    TZQCallStackLocationInfo info;
    info.ProcedureName = name;
    info.LineNumber = line++;
    t_stack.push_back(info);
  }
}

// A scripted thread with a name and a stack; it knows its id.
class TNamedThread : public TStepThread {
 public:
  TNamedThread(const char* aName, std::initializer_list<const char*> aStack) {
    Run([this, aName, stack = std::vector<const char*>(aStack)] {
      SetCurrentThreadName(aName, {TZQThreadNameFlag::tnDontDebugPrintName});
      SetStack(stack);
      id = GetCurrentThreadId();
    });
  }
  uint32_t id = 0;
};

std::vector<std::string> LayoutOf(const IZQDataPtr& aData) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < aData->GetCount(); ++i)
    out.push_back(aData->GetName(i) + ":" + ZQDataTypeName(aData->GetDataType(i)));
  return out;
}

bool Registered(const std::shared_ptr<TZQList<void*, int32_t>>& aRegistry, const void* aLock) {
  return aRegistry && aRegistry->Contains(const_cast<void*>(aLock));
}

class DiagnosticLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetCallStackSource(&ThreadStack);
    DebugOptions.SendOutputDebugString = true;
    static const char* const kMainStack[] = {"TMainTest.Body", "TMainTest.Run"};
    SetStack(kMainStack);
  }
  void TearDown() override {
    SetCallStackSource(previous_);
    t_stack.clear();
  }
  // Waits until the log holds aText; keeps everything logged so far.
  bool WaitForLine(const std::string& aText) {
    return WaitUntil([&] {
      log_ += capture_.Take();
      return log_.find(aText) != std::string::npos;
    });
  }
  std::string Log() { return log_ += capture_.Take(); }

  TDebugOutputCapture capture_;
  std::string log_;
  TZQCallStackSource previous_ = nullptr;
};

// ---- plain mode --------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionWithoutDiagnosticFlagsCountsNothing) {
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
    TNamedThread other("Other", {});
    bool locked = false;
    other.Run([&] { locked = cs->IsLocked(); });
    EXPECT_TRUE(locked);
    cs->Leave();
    cs->Leave();
    const IZQDataPtr dump = cs->SaveToZQData();
    EXPECT_EQ(dump->ReadInteger("Enters", -1), 0);
    EXPECT_EQ(cs->LockingThreadID(), 0u);
    EXPECT_FALSE(Registered(ZQCriticalSectionRegistry(), cs.get()));
  }
  EXPECT_EQ(Log().find("CS-"), std::string::npos);
}

TEST_F(DiagnosticLocks, SynchronizerWithoutFlagsCountsNothing) {
  auto rw = TZQMREWSynchronizer::Create();
  TNamedThread reader("Reader", {});
  reader.Run([&] { rw->BeginRead(); });
  EXPECT_FALSE(rw->IsReading());
  EXPECT_FALSE(rw->IsWriting());
  EXPECT_FALSE(rw->IsReadingOrWriting());
  EXPECT_EQ(rw->ReadCount(), 0);
  EXPECT_EQ(rw->LockTimeInSec(), -1);
  reader.Run([&] { rw->EndRead(); });
  EXPECT_TRUE(rw->BeginWrite());
  EXPECT_FALSE(rw->IsWriting());
  rw->EndWrite();
  EXPECT_EQ(rw->RevisionLevel(), 1u);
}

TEST_F(DiagnosticLocks, CreationAndDestructionLinesNameTheFlags) {
  struct Case {
    std::function<void()> make;
    std::string line;
  };
  const Case cases[] = {
      {[] { TZQCriticalSection::Create({CS::csLogCreate}); }, "(csLogCreate)"},
      {[] {
         TZQCriticalSection::Create({CS::csLogCreate, CS::csGenerateStats, CS::csDontRegister});
       },
       "(csDontRegister, csGenerateStats, csLogCreate)"},
      {[] { TZQCriticalSection::Create({CS::csLogDestroy}); }, "~TZQCriticalSection(0)"},
      {[] { TZQMREWSynchronizer::Create(TZQMREWLogFlagsSet::FromBits((1u << 6) | (1u << 10))); },
       "(rwLogSimultanReads, rwLogCreate)"},
      {[] { TZQMREWSynchronizer::Create({RW::rwLogDestroy}); }, "~TZQMREWSynchronizer(0, 0)"},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_NE(Log().find(c.line), std::string::npos) << c.line << "\n" << log_;
  }
}

TEST_F(DiagnosticLocks, DiagnosticLocksEnterTheirRegistryUnlessTold) {
  struct Case {
    TZQCriticalSectionLogFlagsSet cs;
    TZQMREWLogFlagsSet rw;
    bool registered;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{CS::csGenerateStats}, {RW::rwGenerateStats}, true},
      {{CS::csLogEnter}, {RW::rwLogBeginRead}, true},
      {{CS::csLogEnter, CS::csDontRegister}, {RW::rwLogBeginRead, RW::rwDontRegister}, false},
  };
  for (const Case& c : cases) {
    auto cs = TZQCriticalSection::Create(c.cs);
    auto rw = TZQMREWSynchronizer::Create(c.rw);
    const void* csAt = cs.get();
    const void* rwAt = rw.get();
    EXPECT_EQ(Registered(ZQCriticalSectionRegistry(), csAt), c.registered);
    EXPECT_EQ(Registered(ZQMREWSynchronizerRegistry(), rwAt), c.registered);
    cs.reset();
    rw.reset();
    EXPECT_FALSE(Registered(ZQCriticalSectionRegistry(), csAt));
    EXPECT_FALSE(Registered(ZQMREWSynchronizerRegistry(), rwAt));
  }
}

// ---- log lines ------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionLogsEnterCollisionAndLeave) {
  for (const bool stats : {false, true}) {
    SCOPED_TRACE(stats ? "statistics" : "logging");
    log_.clear();
    TZQCriticalSectionLogFlagsSet flags{CS::csLogEnter, CS::csLogLeave, CS::csLogCollision};
    if (stats) flags = flags + TZQCriticalSectionLogFlagsSet{CS::csGenerateStats};
    auto cs = TZQCriticalSection::Create(flags);
    TNamedThread holder("Holder", {"TOwner.Work", "TOwner.Run"});
    TNamedThread waiter("Waiter", {"TPeer.Poll", "TPeer.Loop"});
    holder.Run([&] { cs->Enter(); });
    waiter.Post([&] { cs->Enter(); });
    ASSERT_TRUE(stats ? WaitUntil([&] { return cs->SaveToZQData()->ReadInteger("WaitQueueLength", 0) == 1; })
                      : WaitForLine("CS-COLLIDED"));
    holder.Run([&] { cs->Leave(); });
    waiter.Run([&] { cs->Leave(); });
    const std::string holderText = "{" + std::to_string(holder.id) + "|Holder}Run -> TOwner.Work";
    const std::string lines[] = {
        "; Holder; CS-ENTER: TOwner.Work (from Run)",
        "; Waiter; CS-ENTER: TPeer.Poll (from Loop)",
        "; Waiter; TPeer.Poll (from Loop) CS-COLLIDED with " + holderText,
        std::string("; Holder; CS-LEAVE: TOwner.Work (from Run)") + (stats ? "; 1 threads wait" : ""),
        std::string("; Waiter; CS-LEAVE: TPeer.Poll (from Loop)") + (stats ? "; 0 threads wait" : ""),
    };
    const std::string log = Log();
    for (const auto& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(cs->LockingThreadID(), waiter.id);
  }
}

TEST_F(DiagnosticLocks, SynchronizerLogsBeginsEndsAndCollisions) {
  for (const bool stats : {false, true}) {
    SCOPED_TRACE(stats ? "statistics" : "logging");
    log_.clear();
    TZQMREWLogFlagsSet flags{RW::rwLogBeginRead,
                             RW::rwLogEndRead,
                             RW::rwLogBeginWrite,
                             RW::rwLogEndWrite,
                             RW::rwLogSimultanReads,
                             RW::rwLogCollidedReadWithWrite,
                             RW::rwLogCollidedWriteWithRead,
                             RW::rwLogCollidedWriteWithWrite};
    if (stats) flags = flags + TZQMREWLogFlagsSet{RW::rwGenerateStats};
    auto rw = TZQMREWSynchronizer::Create(flags);
    TNamedThread writer("Writer", {"TWriter.Store", "TWriter.Run"});
    TNamedThread other("Other", {"TOther.Save", "TOther.Run"});
    TNamedThread reader("Reader", {"TReader.Load", "TReader.Run"});
    TNamedThread peeker("Peeker", {"TPeeker.Peek", "TPeeker.Run"});
    auto queued = [&](const char* name) { return rw->SaveToZQData()->ReadInteger(name, 0); };

    // Two readers at once, then a writer that meets them (the line only
    // with statistics).
    reader.Run([&] { rw->BeginRead(); });
    peeker.Run([&] { rw->BeginRead(); });
    peeker.Run([&] { rw->EndRead(); });
    writer.Post([&] { rw->BeginWrite(); });
    if (stats) {
      ASSERT_TRUE(WaitUntil([&] { return queued("WriteWaitQueueLength") == 1; }));
    }
    reader.Run([&] { rw->EndRead(); });
    ASSERT_TRUE(writer.WaitIdle());

    // A reader and a second writer meet the writer.
    reader.Post([&] { rw->BeginRead(); });
    ASSERT_TRUE(WaitForLine("MREW-CollidedREADwithWRITE"));
    other.Post([&] { rw->BeginWrite(); });
    ASSERT_TRUE(WaitForLine("MREW-CollidedWRITEwithWRITE"));
    if (stats) {
      ASSERT_TRUE(WaitUntil(
          [&] { return queued("ReadWaitQueueLength") == 1 && queued("WriteWaitQueueLength") == 1; }));
    }
    writer.Run([&] { rw->EndWrite(); });
    reader.Post([&] { rw->EndRead(); });
    other.Post([&] { rw->EndWrite(); });
    ASSERT_TRUE(reader.WaitIdle());
    ASSERT_TRUE(other.WaitIdle());

    const std::string writerText = "{" + std::to_string(writer.id) + "|Writer}Run -> TWriter.Store";
    std::vector<std::string> lines = {
        "; Reader; MREW-BEGINREAD: TReader.Load (from Run)",
        "; Peeker; MREW-SIMULTANREAD: TPeeker.Peek (from Run)",
        "; Writer; MREW-BEGINWRITE: TWriter.Store (from Run)",
        "; Reader; TReader.Load (from Run) MREW-CollidedREADwithWRITE: " + writerText,
        "; Other; TOther.Save (from Run) MREW-CollidedWRITEwithWRITE: " + writerText,
    };
    if (stats) {
      lines.push_back("; Writer; TWriter.Store (from Run) MREW-CollidedWRITEwithREAD: 1");
      lines.push_back("; Peeker; MREW-ENDREAD: TPeeker.Peek (from Run); 0 threads wait for write");
      lines.push_back("; Reader; MREW-ENDREAD: TReader.Load (from Run); 1 threads wait for write");
      lines.push_back(
          "; Writer; MREW-ENDWRITE: TWriter.Store (from Run); 1 read-threads wait; 1 write-threads wait");
    } else {
      lines.push_back("; Peeker; MREW-ENDREAD: TPeeker.Peek (from Run)");
      lines.push_back("; Writer; MREW-ENDWRITE: TWriter.Store (from Run)");
    }
    const std::string log = Log();
    for (const auto& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    if (!stats) {
      EXPECT_EQ(log.find("MREW-CollidedWRITEwithREAD"), std::string::npos);
    }
  }
}

// ---- statistics -------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionStatisticsPerThread) {
  auto cs = TZQCriticalSection::Create({CS::csGenerateStats});
  TNamedThread holder("Holder", {"TOwner.Work", "TOwner.Run"});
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
  bool lockedForHolder = true;
  holder.Run([&] { lockedForHolder = cs->IsLocked(); });
  EXPECT_FALSE(lockedForHolder);

  // Two threads collide with the one holder.
  TNamedThread w1("W1", {"TPeer.A"}), w2("W2", {"TPeer.B"});
  w1.Post([&] { cs->Enter(); });
  w2.Post([&] { cs->Enter(); });
  // A waiter is queued before its collision is counted: wait for both.
  ASSERT_TRUE(WaitUntil([&] {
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
  EXPECT_EQ(holderStat->ReadInteger("SessionCollisions", 0), 2);
  EXPECT_EQ(holderStat->ReadInteger("MaxSessionCollisions", 0), 2);
  EXPECT_EQ(holderStat->ReadInteger("Collisions", 0), 2);

  holder.Run([&] {
    cs->Leave();
    cs->Leave();
  });
  w1.Post([&] { cs->Leave(); });
  w2.Post([&] { cs->Leave(); });
  ASSERT_TRUE(w1.WaitIdle());
  ASSERT_TRUE(w2.WaitIdle());
  dump = cs->SaveToZQData();
  EXPECT_EQ(dump->ReadInteger("WaitQueueLength", -1), 0);
  EXPECT_FALSE(dump->Exists("WaitQueue"));
  EXPECT_EQ(dump->ReadInteger("MaxQueueLength", 0), 2);
  EXPECT_EQ(dump->ReadInteger("ThreadStatsCount", 0), 3);
  EXPECT_EQ(cs->LockTimeInSec(), 0);

  // The holder's next entry starts a new session and keeps the maximum.
  holder.Run([&] { cs->Enter(); });
  holderStat = record("Holder");
  EXPECT_EQ(holderStat->ReadInteger("SessionCollisions", -1), 0);
  EXPECT_EQ(holderStat->ReadInteger("MaxSessionCollisions", 0), 2);
  EXPECT_EQ(holderStat->ReadInteger("Enters", 0), 3);
  EXPECT_TRUE(holderStat->Exists("AvgOwnedSec"));
  holder.Run([&] { cs->Leave(); });
  EXPECT_EQ(cs->LockingThreadID(), holder.id) << "the last holder, after it left";
  EXPECT_EQ(cs->GetLockerDebugText(), "{" + std::to_string(holder.id) + "|Holder}Run -> TOwner.Work");
}

TEST_F(DiagnosticLocks, SynchronizerStatisticsPerThread) {
  auto rw = TZQMREWSynchronizer::Create({RW::rwGenerateStats});
  TNamedThread a("ReaderA", {"TA.Read"}), b("ReaderB", {"TB.Read"}), writer("Writer", {"TW.Write"});
  auto dump = [&] { return rw->SaveToZQData(); };
  auto record = [&](const char* thread) { return dump()->ReadZQData("ThreadStats")->ReadZQData(thread); };

  a.Run([&] { rw->BeginRead(); });
  b.Run([&] { rw->BeginRead(); });
  EXPECT_EQ(dump()->ReadInteger("SimultaneousReads", 0), 1);
  EXPECT_EQ(dump()->ReadInteger("ThreadStatsCount", 0), 2);
  EXPECT_TRUE(rw->IsReading());
  EXPECT_EQ(rw->ReadCount(), 2);
  EXPECT_GE(rw->LockTimeInSec(), 0);
  EXPECT_FALSE(record("ReaderB")->Exists("AvgOwnedReadSec")) << "no read ended yet";
  b.Run([&] { rw->EndRead(); });
  EXPECT_TRUE(record("ReaderB")->Exists("AvgOwnedReadSec"));
  a.Run([&] { rw->EndRead(); });

  // A reader that meets the writer waits in the read queue, charged to the writer.
  bool wrote = false;
  writer.Run([&] { wrote = rw->BeginWrite(); });
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(rw->IsWriting());
  a.Post([&] { rw->BeginRead(); });
  ASSERT_TRUE(WaitUntil([&] { return dump()->ReadInteger("ReadWaitQueueLength", 0) == 1; }));
  EXPECT_TRUE(dump()->ReadZQData("ReadWaitQueue")->Exists("ReaderA"));
  EXPECT_EQ(record("Writer")->ReadInteger("ReadCollisions", 0), 1);
  EXPECT_EQ(record("Writer")->ReadInteger("SessionReadCollisions", 0), 1);
  EXPECT_EQ(record("ReaderA")->ReadInteger("ReadCollisions", -1), 0);
  writer.Run([&] { rw->EndWrite(); });
  ASSERT_TRUE(a.WaitIdle());
  IZQDataPtr d = dump();
  EXPECT_EQ(d->ReadInteger("ReadWaitQueueLength", -1), 0);
  EXPECT_FALSE(d->Exists("ReadWaitQueue"));
  EXPECT_EQ(d->ReadInteger("MaxReadQueueLength", 0), 1);
  a.Run([&] { rw->EndRead(); });

  EXPECT_EQ(rw->WritingThreadID(), writer.id) << "the last writer, after it ended";
  EXPECT_EQ(rw->GetWriterDebugText(), "{" + std::to_string(writer.id) + "|Writer} -> TW.Write");
  EXPECT_EQ(dump()->ReadZQData("MREW")->ReadInteger("RevisionLevel", 0), 1);
  EXPECT_EQ(rw->LockTimeInSec(), 0);
}

// ---- dumps ----------------------------------------------------------------------

TEST_F(DiagnosticLocks, SectionDumpLayoutPerMode) {
  struct Case {
    TZQCriticalSectionLogFlagsSet flags;
    std::vector<std::string> layout;
  };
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
    EXPECT_EQ(section->ReadInteger("RecursionCount", 0), 2);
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
  EXPECT_NE(dump->ReadText("CreateLine", u"").find(u"SectionDumpLayoutPerMode"), std::u16string::npos);
  EXPECT_EQ(dump->ReadZQData("LogFlags")->ReadStrings(),
            (std::vector<std::string>{"csGenerateStats", "csLogEnter"}));
  const IZQDataPtr stat = dump->ReadZQData("LockingThreadStat");
  EXPECT_EQ(LayoutOf(stat), (std::vector<std::string>{
                                "ThreadID:Integer", "ThreadName:Text", "CallStack:ZQData", "Enters:Integer",
                                "Leaves:Integer", "Collisions:Integer", "SessionCollisions:Integer",
                                "MaxSessionCollisions:Integer", "TotalOwnedTime:Int64",
                                "LastEnteringTime:Int64", "TotalOwnedSec:Double", "AvgOwnedSec:Double"}));
  EXPECT_EQ(stat->ReadZQData("CallStack")->ReadText("1", u""), u"TMainTest.Body (ln=100)");
  EXPECT_EQ(stat->ReadZQData("CallStack")->ReadText("2", u""), u"TMainTest.Run (ln=101)");
  EXPECT_EQ(LayoutOf(dump->ReadZQData("FreeTime")),
            (std::vector<std::string>{"BlockCount:Integer", "CreateTime:Int64", "ElapsedTime:Int64",
                                      "FreeSince:Int64", "LockedSince:Int64", "CollectedFreeTime:Int64",
                                      "FreeTimeRatio:Double"}));
}

TEST_F(DiagnosticLocks, SynchronizerDumpLayout) {
  auto rw = TZQMREWSynchronizer::Create({RW::rwGenerateStats});
  rw->BeginWrite();
  rw->EndWrite();
  rw->BeginRead();
  rw->EndRead();
  const IZQDataPtr dump = rw->SaveToZQData();
  EXPECT_EQ(LayoutOf(dump), (std::vector<std::string>{"CreateLine:Text",
                                                      "ReadCounter:Integer",
                                                      "WriteCounter:Integer",
                                                      "BeginReads:Integer",
                                                      "EndReads:Integer",
                                                      "BeginWrites:Integer",
                                                      "EndWrites:Integer",
                                                      "SimultaneousReads:Integer",
                                                      "WriteCollisionsWithRead:Integer",
                                                      "WriteCollisionsWithWrite:Integer",
                                                      "WritingThreadStat:ZQData",
                                                      "ReadFreeTime:ZQData",
                                                      "WriteFreeTime:ZQData",
                                                      "LockTimeInSec:Double",
                                                      "MREW:ZQData",
                                                      "LogFlags:ZQData",
                                                      "ThreadStatsCount:Integer",
                                                      "ThreadStats:ZQData",
                                                      "ReadWaitQueueLength:Integer",
                                                      "MaxReadQueueLength:Integer",
                                                      "WriteWaitQueueLength:Integer",
                                                      "MaxWriteQueueLength:Integer"}));
  EXPECT_EQ(LayoutOf(dump->ReadZQData("WritingThreadStat")),
            (std::vector<std::string>{"ThreadID:Integer",
                                      "ThreadName:Text",
                                      "CallStack:ZQData",
                                      "BeginReads:Integer",
                                      "EndReads:Integer",
                                      "BeginWrites:Integer",
                                      "EndWrites:Integer",
                                      "ReadCollisions:Integer",
                                      "WriteCollisions:Integer",
                                      "SessionReadCollisions:Integer",
                                      "MaxSessionReadCollisions:Integer",
                                      "SessionWriteCollisions:Integer",
                                      "MaxSessionWriteCollisions:Integer",
                                      "TotalOwnedReadTime:Int64",
                                      "TotalOwnedWriteTime:Int64",
                                      "LastReadEnteringTime:Int64",
                                      "LastWriteEnteringTime:Int64",
                                      "TotalOwnedReadSec:Double",
                                      "TotalOwnedWriteSec:Double",
                                      "AvgOwnedReadSec:Double",
                                      "AvgOwnedWriteSec:Double"}));

  // Without flags: no records, meters or queues.
  const IZQDataPtr plain = TZQMREWSynchronizer::Create()->SaveToZQData();
  EXPECT_EQ(LayoutOf(plain),
            (std::vector<std::string>{
                "CreateLine:Text", "ReadCounter:Integer", "WriteCounter:Integer", "BeginReads:Integer",
                "EndReads:Integer", "BeginWrites:Integer", "EndWrites:Integer", "SimultaneousReads:Integer",
                "WriteCollisionsWithRead:Integer", "WriteCollisionsWithWrite:Integer", "LockTimeInSec:Double",
                "MREW:ZQData", "MaxReadQueueLength:Integer", "MaxWriteQueueLength:Integer"}));
}

}  // namespace
}  // namespace duzudora
