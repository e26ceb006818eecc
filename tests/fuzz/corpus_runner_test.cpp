/*
 * Runs duzfuzz::RunCorpus over small data folders with targets that record or abort, and checks
 * the returned count, the inputs handed over, the death of the process and the exceptions.
 */
#include "fuzz/runner/corpus_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path kData = DUZ_FUZZ_TEST_DATA;

// A set drops duplicates, so the test checks the count of 3 apart from the contents.
std::set<std::string> g_seen;

int Record(const uint8_t* data, size_t size) {
  g_seen.insert(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

int AbortOnCrashInput(const uint8_t* data, size_t size) {
  // The size is compared first, so memcmp reads five bytes only when five are there.
  if (size == 5 && std::memcmp(data, "CRASH", 5) == 0) std::abort();
  return 0;
}

TEST(CorpusRunner, FeedsEveryFileIncludingEmptyOnes) {
  g_seen.clear();
  std::ostringstream log;
  EXPECT_EQ(duzfuzz::RunCorpus(kData / "corpus_ok", Record, log), 3u);
  EXPECT_EQ(g_seen, (std::set<std::string>{"alpha", "beta!", ""}));
}

TEST(CorpusRunnerDeathTest, AbortingTargetKillsTheRun) {
  std::ostringstream log;
  EXPECT_DEATH(duzfuzz::RunCorpus(kData / "corpus_bad", AbortOnCrashInput, log), "");
}

TEST(CorpusRunner, MissingOrEmptyCorpusIsAnError) {
  std::ostringstream log;
  EXPECT_THROW(duzfuzz::RunCorpus(kData / "no-such-folder", Record, log), std::runtime_error);
  auto empty = std::filesystem::temp_directory_path() / "duz_empty_corpus";
  // An existing folder is accepted here, so a repeated run gets past this step.
  std::filesystem::create_directories(empty);
  EXPECT_THROW(duzfuzz::RunCorpus(empty, Record, log), std::runtime_error);
}

}  // namespace
