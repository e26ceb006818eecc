// TZQMREWSynchronizer: what each flag set logs, counts and dumps.
#include "duzudora/core/zq_mrew_synchronizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "tests/duzudora/core/diagnostic_locks_fixture.h"

namespace duzudora {
namespace {

using RW = TZQMREWLogFlag;

// ---- plain mode --------------------------------------------------------------

TEST_F(DiagnosticLocks, SynchronizerWithoutFlagsCountsNothing) {
  auto rw = TZQMREWSynchronizer::Create();
  TNamedThread reader("Reader", {});
  reader.Run([&] { rw->BeginRead(); });
  // A read is held at this point, yet without flags these queries do not see it: false and 0 do
  // not mean that the lock is free.
  EXPECT_FALSE(rw->IsReading());
  EXPECT_FALSE(rw->IsWriting());
  EXPECT_FALSE(rw->IsReadingOrWriting());
  EXPECT_EQ(rw->ReadCount(), 0);
  // Without flags there is no time to report and the result is -1; with rwGenerateStats the same
  // call gives 0 or more.
  EXPECT_EQ(rw->LockTimeInSec(), -1);
  reader.Run([&] { rw->EndRead(); });
  EXPECT_TRUE(rw->BeginWrite());
  EXPECT_FALSE(rw->IsWriting());
  rw->EndWrite();
  // The revision moves even without flags: one write makes it 1.
  EXPECT_EQ(rw->RevisionLevel(), 1u);
}

// ---- log lines ------------------------------------------------------------------

TEST_F(DiagnosticLocks, SynchronizerLogsBeginsEndsAndCollisions) {
  // The same scene runs twice, because rwGenerateStats adds queue counts to the end lines and
  // makes the writer's collision with a reader appear in the log.
  for (const bool stats : {false, true}) {
    SCOPED_TRACE(stats ? "statistics" : "logging");
    // Lines left from the first pass would satisfy the waits and searches of the second.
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
    // The stack is given innermost call first: the log prints TWriter.Store as the method and Run
    // as its caller.
    TNamedThread writer("Writer", {"TWriter.Store", "TWriter.Run"});
    TNamedThread other("Other", {"TOther.Save", "TOther.Run"});
    TNamedThread reader("Reader", {"TReader.Load", "TReader.Run"});
    TNamedThread peeker("Peeker", {"TPeeker.Peek", "TPeeker.Run"});
    // Takes a new dump on each call, which has to work while other threads hold the lock or wait
    // for it.
    auto queued = [&](const char* name) { return rw->SaveToZQData()->ReadInteger(name, 0); };

    // Two readers at once, then a writer that meets them (the line only
    // with statistics).
    reader.Run([&] { rw->BeginRead(); });
    peeker.Run([&] { rw->BeginRead(); });
    peeker.Run([&] { rw->EndRead(); });
    // Post, not Run: BeginWrite cannot return while Reader holds the lock, and this thread must go
    // on to have it released.
    writer.Post([&] { rw->BeginWrite(); });
    if (stats) {
      // Reader may leave only once the writer is queued, or there would be no collision to log and
      // Reader's end line would not count a waiting writer.
      ASSERT_TRUE(WaitUntil([&] { return queued("WriteWaitQueueLength") == 1; }));
    }
    reader.Run([&] { rw->EndRead(); });
    // Once the thread is idle BeginWrite has returned, so Writer holds the lock when the next two
    // threads arrive.
    ASSERT_TRUE(writer.WaitIdle());

    // A reader and a second writer meet the writer.
    reader.Post([&] { rw->BeginRead(); });
    // This line shows that Reader has met the writer before Other is sent in.
    ASSERT_TRUE(WaitForLine("MREW-CollidedREADwithWRITE"));
    other.Post([&] { rw->BeginWrite(); });
    ASSERT_TRUE(WaitForLine("MREW-CollidedWRITEwithWRITE"));
    if (stats) {
      // ENDWRITE is expected to report one waiter of each kind, so both must be in their queues
      // before Writer lets go.
      ASSERT_TRUE(WaitUntil(
          [&] { return queued("ReadWaitQueueLength") == 1 && queued("WriteWaitQueueLength") == 1; }));
    }
    writer.Run([&] { rw->EndWrite(); });
    // Either waiter may get the lock first. Posting both ends lets each thread release after its
    // own begin; a Run on Reader would block for good if Other went first, as Other's EndWrite
    // would not have been posted yet.
    reader.Post([&] { rw->EndRead(); });
    other.Post([&] { rw->EndWrite(); });
    ASSERT_TRUE(reader.WaitIdle());
    ASSERT_TRUE(other.WaitIdle());

    // Here the stack reads from the caller inwards, the reverse of the order given to
    // TNamedThread.
    const std::string writerText = "{" + std::to_string(writer.id) + "|Writer}Run -> TWriter.Store";
    // Each text starts at a separator and is looked up as a substring, so what precedes it in the
    // log and the order of the lines do not matter.
    std::vector<std::string> lines = {
        "; Reader; MREW-BEGINREAD: TReader.Load (from Run)",
        "; Peeker; MREW-SIMULTANREAD: TPeeker.Peek (from Run)",
        "; Writer; MREW-BEGINWRITE: TWriter.Store (from Run)",
        "; Reader; TReader.Load (from Run) MREW-CollidedREADwithWRITE: " + writerText,
        "; Other; TOther.Save (from Run) MREW-CollidedWRITEwithWRITE: " + writerText,
    };
    if (stats) {
      lines.push_back("; Writer; TWriter.Store (from Run) MREW-CollidedWRITEwithREAD: 1");
      // Peeker left before Writer was posted and Reader after Writer had queued, hence 0 and then
      // 1.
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
    // Without statistics this collision goes unlogged, even if the writer did have to wait for
    // Reader.
    if (!stats) {
      EXPECT_EQ(log.find("MREW-CollidedWRITEwithREAD"), std::string::npos);
    }
  }
}

// ---- statistics -------------------------------------------------------------------

TEST_F(DiagnosticLocks, SynchronizerStatisticsPerThread) {
  auto rw = TZQMREWSynchronizer::Create({RW::rwGenerateStats});
  TNamedThread a("ReaderA", {"TA.Read"}), b("ReaderB", {"TB.Read"}), writer("Writer", {"TW.Write"});
  auto dump = [&] { return rw->SaveToZQData(); };
  // Records are looked up by thread name, so the names within a test have to differ.
  auto record = [&](const char* thread) { return dump()->ReadZQData("ThreadStats")->ReadZQData(thread); };

  a.Run([&] { rw->BeginRead(); });
  b.Run([&] { rw->BeginRead(); });
  // The first reader finds nobody inside and does not count as simultaneous, so two open reads
  // give 1.
  EXPECT_EQ(dump()->ReadInteger("SimultaneousReads", 0), 1);
  // Writer exists as a thread but has not used the lock yet, so it has no record.
  EXPECT_EQ(dump()->ReadInteger("ThreadStatsCount", 0), 2);
  EXPECT_TRUE(rw->IsReading());
  EXPECT_EQ(rw->ReadCount(), 2);
  EXPECT_GE(rw->LockTimeInSec(), 0);
  // The average is left out of the record, not written as 0, until the thread has finished a read.
  EXPECT_FALSE(record("ReaderB")->Exists("AvgOwnedReadSec")) << "no read ended yet";
  b.Run([&] { rw->EndRead(); });
  EXPECT_TRUE(record("ReaderB")->Exists("AvgOwnedReadSec"));
  a.Run([&] { rw->EndRead(); });

  // A reader that meets the writer waits in the read queue, charged to the writer.
  bool wrote = false;
  writer.Run([&] { wrote = rw->BeginWrite(); });
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(rw->IsWriting());
  // Has to be posted, as Writer holds the lock and this read blocks until EndWrite.
  a.Post([&] { rw->BeginRead(); });
  ASSERT_TRUE(WaitUntil([&] { return dump()->ReadInteger("ReadWaitQueueLength", 0) == 1; }));
  EXPECT_TRUE(dump()->ReadZQData("ReadWaitQueue")->Exists("ReaderA"));
  // The collision goes to the record of the thread that holds the lock, not to the one held up:
  // Writer gets 1 and ReaderA stays at 0.
  EXPECT_EQ(record("Writer")->ReadInteger("ReadCollisions", 0), 1);
  EXPECT_EQ(record("Writer")->ReadInteger("SessionReadCollisions", 0), 1);
  // The default of -1 tells a stored 0 from a missing field.
  EXPECT_EQ(record("ReaderA")->ReadInteger("ReadCollisions", -1), 0);
  writer.Run([&] { rw->EndWrite(); });
  // ReaderA now holds the read it was waiting for, and ends it further down.
  ASSERT_TRUE(a.WaitIdle());
  IZQDataPtr d = dump();
  EXPECT_EQ(d->ReadInteger("ReadWaitQueueLength", -1), 0);
  // An empty queue has no node in the dump, while its length is still written as 0 and the maximum
  // keeps the 1 reached earlier.
  EXPECT_FALSE(d->Exists("ReadWaitQueue"));
  EXPECT_EQ(d->ReadInteger("MaxReadQueueLength", 0), 1);
  a.Run([&] { rw->EndRead(); });

  EXPECT_EQ(rw->WritingThreadID(), writer.id) << "the last writer, after it ended";
  // With a one-entry stack nothing stands between the thread and the arrow; a caller's name would
  // be printed there, as in "Run -> TWriter.Store".
  EXPECT_EQ(rw->GetWriterDebugText(), "{" + std::to_string(writer.id) + "|Writer} -> TW.Write");
  // Three reads and one write have gone through, and only the write moved the revision.
  EXPECT_EQ(dump()->ReadZQData("MREW")->ReadInteger("RevisionLevel", 0), 1);
  // The lock is free again, but with statistics on the result is 0, not the -1 of a synchronizer
  // without flags.
  EXPECT_EQ(rw->LockTimeInSec(), 0);
}

// ---- dumps ----------------------------------------------------------------------

TEST_F(DiagnosticLocks, SynchronizerDumpLayout) {
  auto rw = TZQMREWSynchronizer::Create({RW::rwGenerateStats});
  // One finished write and one finished read are needed for both averages and the last writer's
  // record to appear in the dump.
  rw->BeginWrite();
  rw->EndWrite();
  rw->BeginRead();
  rw->EndRead();
  const IZQDataPtr dump = rw->SaveToZQData();
  // The comparison fixes the names, types and order of the fields. There are no nodes for the wait
  // queues themselves, as nobody waits, though their lengths are written.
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
  // The last writer's record stays in the dump after EndWrite and even after a later read.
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
  // The plain counters and the two queue maxima are written even without flags; the current queue
  // lengths are not.
  EXPECT_EQ(LayoutOf(plain),
            (std::vector<std::string>{
                "CreateLine:Text", "ReadCounter:Integer", "WriteCounter:Integer", "BeginReads:Integer",
                "EndReads:Integer", "BeginWrites:Integer", "EndWrites:Integer", "SimultaneousReads:Integer",
                "WriteCollisionsWithRead:Integer", "WriteCollisionsWithWrite:Integer", "LockTimeInSec:Double",
                "MREW:ZQData", "MaxReadQueueLength:Integer", "MaxWriteQueueLength:Integer"}));
}

}  // namespace
}  // namespace duzudora
