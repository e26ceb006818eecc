/*
 * Exercises the logger from formatting a line to handing it to its streams, and the repository
 * that creates and tears down the shared logger. Recording streams write into a journal owned by
 * the test, which shows the order of writes and deletions across several streams. A logger owns
 * the streams added to it, so the journal has to outlive the logger: local loggers are declared
 * after it, and tests that add a recording stream to the shared logger end with Teardown.
 */
#include "main/lib/base/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/lib/base/debug.h"
#include "main/lib/base/timestamper.h"

namespace zqlib {
namespace {

using Line = std::pair<int, std::string>;

// Records what it receives, and its own deletion.
class RecordingStream : public ILogStream {
 public:
  RecordingStream(std::vector<std::string>* journal, std::string name)
      : journal_(journal), name_(std::move(name)) {}
  // Puts the deletion into the same journal as the writes, so a test can check when a stream died
  // relative to other events.
  ~RecordingStream() override { journal_->push_back("delete " + name_); }
  void Write(int level, const char* text) override {
    journal_->push_back(name_ + " " + std::to_string(level) + " " + text);
    lines.emplace_back(level, text);
  }
  std::vector<Line> lines;

 private:
  // Not owned; it is used even in the destructor, so it must still exist when the logger deletes
  // this stream.
  std::vector<std::string>* journal_;
  std::string name_;
};

void EnsureRegistered() {
  static const bool registered = [] {
    RegisterLibraryComponents();
    return true;
  }();
  (void)registered;
}

// Tears the components down, so no stream outlives the test's journal.
void Teardown() {
  ::testing::internal::CaptureStdout();
  // Drops the shared logger, which deletes its streams. Pointers obtained from GetLogger or kept
  // to a stream are dangling afterwards.
  CComponentRepository::Instance().DeleteComponents();
  ::testing::internal::GetCapturedStdout();
}

TEST(CLoggerWin, WithoutStreamsNothingArrives) {
  std::vector<std::string> journal;
  CLoggerWin logger;
  // A line logged with no stream is not kept for later: the stream added next receives only the
  // second line.
  logger.Log(1, "src", 1, "dropped %d", 1);
  auto* a = new RecordingStream(&journal, "A");
  logger.AddLogStream(a);
  logger.Log(1, "src", 2, "kept %d", 2);
  EXPECT_EQ(a->lines, (std::vector<Line>{{1, "kept 2"}}));
}

TEST(CLoggerWin, EveryStreamGetsLevelAndTextInOrder) {
  std::vector<std::string> journal;
  {
    CLoggerWin logger;
    logger.AddLogStream(new RecordingStream(&journal, "A"));
    logger.AddLogStream(new RecordingStream(&journal, "B"));
    // Level 99 arrives like the others, so Log passes levels on without filtering. The inner scope
    // then destroys the logger, which deletes the streams in reverse order of adding, B before A.
    for (int level : {0, 1, 4, 99}) logger.Log(level, "src", 3, "x=%d %s", 7, "y");
  }
  EXPECT_EQ(journal,
            (std::vector<std::string>{"A 0 x=7 y", "B 0 x=7 y", "A 1 x=7 y", "B 1 x=7 y", "A 4 x=7 y",
                                      "B 4 x=7 y", "A 99 x=7 y", "B 99 x=7 y", "delete B", "delete A"}));
}

TEST(CLoggerWin, LongTextIsCut) {
  std::vector<std::string> journal;
  CLoggerWin logger;
  auto* a = new RecordingStream(&journal, "A");
  logger.AddLogStream(a);
  const std::string text(20000, 'q');
  logger.Log(1, "src", 4, "%s", text.c_str());
  ASSERT_EQ(a->lines.size(), 1u);
  // Of 20000 characters the first 10239 arrive, as one line rather than split over several.
  EXPECT_EQ(a->lines[0].second, text.substr(0, 10239));
}

// Many threads logging numbered lines at once: the streams see one whole
// line at a time, each thread's lines in its own order, none lost, and only
// the overlong ones cut, at 10239 characters.
TEST(CLoggerWin, ThreadsLinesArriveWholeAndInOrder) {
  constexpr int kThreads = 16;
  constexpr int kLines = 1500;
  std::vector<std::string> journal;
  CLoggerWin logger;
  auto* a = new RecordingStream(&journal, "A");
  logger.AddLogStream(a);
  const std::string longTail(12000, 'z');
  auto expected = [&](int thread, int line) {
    std::string text = "thread " + std::to_string(thread) + " line " + std::to_string(line) + " ";
    if (line % 100 == 99) return (text + longTail).substr(0, 10239);
    return text + std::string(size_t(line % 37), char('a' + thread));
  };
  // Holds the threads back until all 16 are running, so that their calls really overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The longest piece taken from it is 36 characters, since the precision i % 37 runs from 0
      // to 36.
      const std::string fill(37, char('a' + t));
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) {
        if (i % 100 == 99) {
          logger.Log(2, "src", 9, "thread %d line %d %s", t, i, longTail.c_str());
        } else {
          logger.Log(2, "src", 9, "thread %d line %d %.*s", t, i, i % 37, fill.c_str());
        }
      }
    });
  }
  // The lines may be read without a lock only after every writer has finished.
  for (auto& th : threads) th.join();

  ASSERT_EQ(a->lines.size(), size_t(kThreads) * kLines);
  // Holds the next line number due from each thread. Lines of different threads may interleave
  // freely, but a lost, repeated, reordered or mixed line differs from the expected text at once.
  std::vector<int> next(kThreads, 0);
  for (const auto& [level, text] : a->lines) {
    ASSERT_EQ(level, 2);
    int thread = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "thread %d", &thread), 1) << text.substr(0, 40);
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    ASSERT_EQ(text, expected(thread, next[size_t(thread)]));
    ++next[size_t(thread)];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

// The base class has nowhere to keep a stream, yet the caller has given it away, so it deletes it
// at once rather than leak it.
TEST(ILogger, BaseAddLogStreamDeletesTheStream) {
  struct Plain : ILogger {
    void Log(int, const char*, int, const char*, ...) override {}
  } logger;
  std::vector<std::string> journal;
  logger.AddLogStream(new RecordingStream(&journal, "A"));
  EXPECT_EQ(journal, (std::vector<std::string>{"delete A"}));
  EXPECT_EQ(logger.GetLevelLimit(), 5);
}

TEST(CFunctionLogStream, PassesLevelAndTextToTheCallback) {
  // Static because the callback is a lambda without captures, which can reach this vector only if
  // it is not an automatic local. Being static, it also keeps its lines when the test is repeated,
  // hence the clear.
  static std::vector<Line> received;
  received.clear();
  CLoggerWin logger;
  logger.AddLogStream(
      new CFunctionLogStream([](int level, const char* text) { received.emplace_back(level, text); }));
  logger.Log(3, "src", 5, "[CC] ProcessCommand of %s::%s", "A", "B");
  EXPECT_EQ(received, (std::vector<Line>{{3, "[CC] ProcessCommand of A::B"}}));
}

// A stream that throws, and one that logs from inside its own Write.
class ThrowingStream : public ILogStream {
 public:
  void Write(int, const char*) override { throw std::runtime_error("stream failed"); }
};

class ReenteringStream : public ILogStream {
 public:
  explicit ReenteringStream(ILogger* logger) : logger_(logger) {}
  void Write(int, const char* text) override {
    // A copy taken before the nested call: if that call formatted into the buffer that text points
    // to, the comparison below would fail.
    const std::string before = text;
    logger_->Log(1, "src", 6, "nested %s", "line");
    intact = intact && before == text;
    ++writes;
  }
  bool intact = true;
  int writes = 0;

 private:
  ILogger* logger_;
};

TEST(CLoggerWin, FailingAndReenteringStreamsDoNotHurtOthers) {
  std::vector<std::string> journal;
  CLoggerWin logger;
  // The throwing stream comes first, so the lines that reach A prove that the logger goes on to
  // the remaining streams after a failure.
  logger.AddLogStream(new ThrowingStream);
  auto* reentering = new ReenteringStream(&logger);
  logger.AddLogStream(reentering);
  auto* a = new RecordingStream(&journal, "A");
  logger.AddLogStream(a);

  EXPECT_NO_THROW(logger.Log(1, "src", 7, "first %d", 1));
  // The lock was released: another thread can log.
  std::async(std::launch::async, [&] { logger.Log(2, "src", 8, "second %d", 2); }).get();
  EXPECT_EQ(a->lines, (std::vector<Line>{{1, "first 1"}, {2, "second 2"}}));
  EXPECT_TRUE(reentering->intact);
  // One write for each outer line. The nested lines reach no stream, not even A, which also keeps
  // the stream from calling itself without end.
  EXPECT_EQ(reentering->writes, 2);
}

TEST(GetLogger, RacingThreadsShareOneLogger) {
  EnsureRegistered();
  CComponentRepository& repository = CComponentRepository::Instance();
  const auto created = [&] {
    const std::vector<int> order = repository.CreationOrder();
    // Counts creations in the record instead of comparing pointers alone, so a logger that was
    // built and then thrown away in the race would be noticed too.
    return std::count(order.begin(), order.end(), GetTypeId<ILogger>());
  };
  const auto before = created();
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<ILogger*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element, so the vector needs no lock; the joins make the
      // results visible here.
      seen[i] = GetLogger();
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](ILogger* p) { return p == seen[0]; }));
  // No creation at all is fine too, as an earlier test may have left a logger behind.
  EXPECT_LE(created() - before, 1);
  EXPECT_EQ(GetLogger(), seen[0]);
}

TEST(GetLogger, TeardownGivesFreshWorkingComponents) {
  EnsureRegistered();
  std::vector<std::string> journal;
  ILogger* logger = GetLogger();
  logger->AddLogStream(new RecordingStream(&journal, "old"));
  const CTimestamper* timestamper = GetTimestamper();
  ASSERT_NE(timestamper, nullptr);
  const auto createdOf = [](int id) {
    const std::vector<int> order = CComponentRepository::Instance().CreationOrder();
    return std::count(order.begin(), order.end(), id);
  };
  // Taken after both components have been requested, so the fresh pair must raise each count by
  // exactly one.
  const auto loggers = createdOf(GetTypeId<ILogger>());
  const auto timestampers = createdOf(GetTypeId<CTimestamper>());

  Teardown();
  EXPECT_EQ(journal, (std::vector<std::string>{"delete old"}));

  // The caches were cleared: the next requests create anew, and the old
  // logger's stream is not reached.
  ILogger* fresh = GetLogger();
  ASSERT_NE(fresh, nullptr);
  fresh->Log(1, "src", 9, "%s", "unheard");
  auto* recorder = new RecordingStream(&journal, "new");
  fresh->AddLogStream(recorder);
  fresh->Log(1, "src", 10, "%s", "heard");
  EXPECT_EQ(recorder->lines, (std::vector<Line>{{1, "heard"}}));
  EXPECT_EQ(GetTimestamper()->Copy(5), (CFrameTimes{5, 5, 5}));
  EXPECT_EQ(createdOf(GetTypeId<ILogger>()), loggers + 1);
  EXPECT_EQ(createdOf(GetTypeId<CTimestamper>()), timestampers + 1);
  // The fresh logger owns a stream that points to the local journal, so it has to go before the
  // test returns.
  Teardown();
}

TEST(DebugContext, LogsEnterAndExitAtWarningLevel) {
  EnsureRegistered();
  std::vector<std::string> journal;
  auto* recorder = new RecordingStream(&journal, "A");
  GetLogger()->AddLogStream(recorder);
  { DebugContext context("scope"); }
  EXPECT_EQ(recorder->lines, (std::vector<Line>{{2, "ctx enter: scope"}, {2, "ctx exit: scope"}}));
  // Deletes the recorder while its journal still exists; its lines must be read before this.
  Teardown();
}

}  // namespace
}  // namespace zqlib
