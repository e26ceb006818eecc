#include "duzudora/core/zq_debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

DUZ_DECLARE_EXCEPTION(EFoo, Exception);

// Captures the debug output for the scope of a test.
class CapturedOutput {
 public:
  CapturedOutput() {
    previous_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedOutput() { SetDebugOutputSink(previous_); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Last() {
    auto l = Lines();
    return l.empty() ? std::string() : l.back();
  }

 private:
  DebugOutputSink previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The text part of a line: after "<time>; {<id>}; <name>; ".
std::string TextOf(const std::string& line) {
  size_t p = line.find("; ");
  p = line.find("; ", p + 2);
  p = line.find("; ", p + 2);
  return p == std::string::npos ? std::string() : line.substr(p + 2);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/duz_log_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(DebugLogLine, Golden) {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 14;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 7;
  t.wMilliseconds = 42;
  EXPECT_EQ(FormatDebugLogLine(t, 5120, "Main", "New thread started"),
            "03.14 09:05:07.042; {5120}; Main; New thread started");

  auto clock = std::make_shared<ManualSystemTime>();
  clock->SetLocalTime(t);
  ScopedSystemTimeSource scoped(clock);
  CapturedOutput out;
  LogDebugMessageFmt("%s=%d", {"x", 5});
  EXPECT_EQ(out.Last(), "03.14 09:05:07.042; {" + std::to_string(GetCurrentThreadId()) + "}; " +
                            GetCurrentThreadName() + "; x=5");
}

TEST(DebugLogLine, SwitchedOffOutputIsSilent) {
  CapturedOutput out;
  DebugOptions.SendOutputDebugString = false;
  LogDebugMessage("hidden");
  DebugOptions.SendOutputDebugString = true;
  LogDebugMessage("shown");
  ASSERT_EQ(out.Lines().size(), 1u);
  EXPECT_EQ(TextOf(out.Last()), "shown");
}

TEST(ThreadNames, NamingLogsAndKeeps255Units) {
  CapturedOutput out;
  auto clock = std::make_shared<ManualSystemTime>();
  ScopedSystemTimeSource scoped(clock);
  std::thread([&] {
    EXPECT_EQ(GetCurrentThreadName(), std::to_string(GetCurrentThreadId())) << "unnamed: the id";
    SetCurrentThreadName("Worker");
    EXPECT_EQ(out.Last(), "00.00 00:00:00.000; {" + std::to_string(GetCurrentThreadId()) +
                              "}; Worker; New thread started");
  }).join();

  std::thread([&] {
    const size_t before = out.Lines().size();
    SetCurrentThreadName(std::string(300, 'n'), {TZQThreadNameFlag::tnDontDebugPrintName});
    EXPECT_EQ(out.Lines().size(), before) << "tnDontDebugPrintName";
    EXPECT_EQ(GetCurrentThreadName(), std::string(255, 'n'));
    // 254 units and a character outside the BMP: its pair would be cut.
    SetCurrentThreadName(std::string(254, 'a') + "\xF0\x9F\x98\x80" + "b",
                         {TZQThreadNameFlag::tnDontDebugPrintName});
    EXPECT_EQ(GetCurrentThreadName(), std::string(254, 'a'));
    SetCurrentThreadName("", {TZQThreadNameFlag::tnDontDebugPrintName});
    EXPECT_EQ(GetCurrentThreadName(), std::to_string(GetCurrentThreadId()));
  }).join();
}

TEST(ThreadNames, ForcedNameReachesTheKernel) {
  std::thread([] {
    SetCurrentThreadName("KernelNamedThreadLong", {TZQThreadNameFlag::tnDontDebugPrintName,
                                                   TZQThreadNameFlag::tnForceSendNameToDebugger});
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "KernelNamedThre");
  }).join();
}

void NamedCaller() { LogCallerMessageFmt("value %d", {5}); }
void ArgsCaller() { LogCallerArgs({"a", "b"}); }

TEST(CallerNames, LinesNameTheCallingProcedure) {
  CapturedOutput out;
  NamedCaller();
  EXPECT_EQ(TextOf(out.Last()), "{anonymous}.NamedCaller: value 5");
  ArgsCaller();
  EXPECT_EQ(TextOf(out.Last()), "{anonymous}.ArgsCaller(a, b)");

  SetCallStackInfoAvailable(false);
  NamedCaller();
  EXPECT_EQ(TextOf(out.Last()), "Unknown proc location: value 5");
  EXPECT_EQ(CallerProcLocation(), "Unknown proc location");
  EXPECT_EQ(GetCallerProcName(0), "Unknown proc location");
  EXPECT_TRUE(GetCallStack(0).empty());
  SetCallStackInfoAvailable(true);
  EXPECT_FALSE(GetCallStack(0).empty());
}

TEST(CallerNames, SignaturesAndShortNames) {
  struct Row {
    const char* signature;
    const char* name;
  } rows[] = {
      {"void duzudora::TFoo::Bar(int)", "TFoo.Bar"},
      {"static std::string duzudora::TFoo::Make(const std::string&, int)", "TFoo.Make"},
      {"int main()", "main"},
      {"void duzudora::TList<T>::Add(const T&) [with T = int]", "TList<T>.Add"},
      {"std::vector<int> zqlib::Func(std::pair<int, int>)", "zqlib.Func"},
      {"garbage(", "garbage("},
  };
  for (const auto& r : rows) EXPECT_EQ(ProcNameFromSignature(r.signature), r.name) << r.signature;
  EXPECT_EQ(ExtractShortProcName("Unit.TClass.Method"), "Method");
  EXPECT_EQ(ExtractShortProcName("Method"), "Method");
  EXPECT_EQ(CallerProcLocation().substr(0, 6), "{anony");
}

TEST(ExceptionTexts, ClassNameAndMessage) {
  EXPECT_EQ(GetExceptionText(EFoo("bar")), "EFoo: bar");
  EXPECT_EQ(GetExceptionText(std::runtime_error("x")), "std::runtime_error: x");
  EXPECT_EQ(GetCurrentExceptionText(), "");

  CapturedOutput out;
  try {
    throw EFoo("bar");
  } catch (...) {
    EXPECT_EQ(GetCurrentExceptionText(), "EFoo: bar");
    LogCurrentException();
    EXPECT_EQ(TextOf(out.Last()),
              "Error in {anonymous}.ExceptionTexts_ClassNameAndMessage_Test.TestBody: EFoo: bar");
    LogCurrentExceptionWithLine();
    EXPECT_NE(TextOf(out.Last()).find("TestBody(ln="), std::string::npos);
    LogCurrentExceptionText();
    EXPECT_EQ(TextOf(out.Last()), "EFoo: bar");
  }
  LogExceptionMsg("Failed: ", EFoo("bar"));
  EXPECT_EQ(TextOf(out.Last()), "Failed: EFoo: bar");
  LogExceptionFmt("Step %d: ", {3}, EFoo("bar"));
  EXPECT_EQ(TextOf(out.Last()), "Step 3: EFoo: bar");
}

// The numbered files, driven by their names and the size counter.
class DebugLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseDebugLogFile();
    names_ = MakeDebugLogFileNames((dir_.path() / "Debug.log").string());
    SetDebugLogFileNames(names_);
  }
  void TearDown() override {
    CloseDebugLogFile();
    SetDebugLogFileNames({});
  }
  std::string Header(int32_t number) {
    return "### " + GetModuleFileName() + " v, Started at " + UTCTimeToStr(ProgramStartTime()) +
           ", Log file no. " + std::to_string(number) + " ###\r\n";
  }
  TempDir dir_;
  std::array<std::string, 10> names_;
};

TEST_F(DebugLogFile, RotatesBySizeAndWrapsTheIndex) {
  EXPECT_EQ(fs::path(names_[0]).filename(), "Debug0.log");
  EXPECT_EQ(fs::path(names_[9]).filename(), "Debug9.log");
  const int32_t index0 = DebugLogFileIndex(), number0 = DebugLogFileNumber();
  OpenDebugLogFile();
  ASSERT_TRUE(IsDebugLogFileOpen());
  EXPECT_EQ(ReadAll(names_[index0]), Header(number0));
  EXPECT_EQ(DebugLogFileSize(), static_cast<int32_t>(Header(number0).size()));

  CapturedOutput out;
  DebugOptions.SendOutputDebugString = false;  // the file still gets the line
  LogDebugMessage("first");
  DebugOptions.SendOutputDebugString = true;
  EXPECT_TRUE(out.Lines().empty());
  SetDebugLogFileSize(50000000);
  LogDebugMessage("still first file");  // not greater than the limit yet
  const std::string first = ReadAll(names_[index0]);
  EXPECT_NE(first.find("; first\r\n"), std::string::npos);
  EXPECT_NE(first.find("; still first file\r\n"), std::string::npos);

  LogDebugMessage("second file");  // the counter passed 50,000,000
  const int32_t index1 = (index0 + 1) % 10;
  EXPECT_EQ(DebugLogFileIndex(), index1);
  const std::string second = ReadAll(names_[index1]);
  EXPECT_EQ(second.substr(0, Header(number0 + 1).size()), Header(number0 + 1));
  EXPECT_NE(second.find("; second file\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(names_[index0]), first) << "the old file is left as it was";

  for (int i = 0; i < 10; ++i) {
    SetDebugLogFileSize(50000001);
    LogDebugMessage("next");
  }
  EXPECT_EQ(DebugLogFileIndex(), index1) << "the index cycles 0 to 9";
  EXPECT_EQ(DebugLogFileNumber(), number0 + 11) << "the number goes on";
  EXPECT_EQ(ReadAll(names_[index1]).substr(0, Header(number0 + 11).size()), Header(number0 + 11));
}

TEST_F(DebugLogFile, FailedOpenLeavesTheLogClosed) {
  std::array<std::string, 10> missing;
  for (auto& n : missing) n = (dir_.path() / "no" / "such" / "Debug.log").string();
  SetDebugLogFileNames(missing);
  CapturedOutput out;
  OpenDebugLogFile();
  EXPECT_FALSE(IsDebugLogFileOpen());
  EXPECT_EQ(TextOf(out.Last()),
            "Cannot open debug file(" + missing[0] + "): Exception: CreateFile failed: 2");
  LogDebugMessage("still shown");
  EXPECT_EQ(TextOf(out.Last()), "still shown");
}

TEST(DebugLogFileNames, WithAndWithoutExtension) {
  const auto plain = MakeDebugLogFileNames("/logs.d/Debug");
  EXPECT_EQ(plain[3], "/logs.d/Debug3");
  EXPECT_EQ(MakeDebugLogFileNames("a.b.log")[9], "a.b9.log");
}

TEST(DebugLog, WithoutSettingsNoFileIsWritten) {
  TempDir dir;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const int32_t number = DebugLogFileNumber();
  for (int i = 0; i < 3; ++i) LogDebugMessage("line");
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(IsDebugLogFileOpen());
  EXPECT_EQ(DebugLogFileNumber(), number);
  EXPECT_TRUE(fs::is_directory(ProgramDataDir()));
  EXPECT_EQ(ProgramDataDir(), ProgramDir());
}

TEST(DebugLog, DeleteLogFoldersRemovesOnlyZqFiles) {
  TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "sub1");
  fs::create_directories(d / "sub2");
  fs::create_directories(d / "sub3" / "nested");
  for (const char* f :
       {"sub1/a.zqd", "sub1/b.txt", "sub1/C.ZQE", "sub2/x.zq", "r.zqx", "keep.log", "sub3/nested/deep.zqd"})
    std::ofstream(d / f) << "x";
  DeleteLogFolders(d.string() + "/");
  EXPECT_FALSE(fs::exists(d / "sub1/a.zqd"));
  EXPECT_FALSE(fs::exists(d / "sub1/C.ZQE"));
  EXPECT_TRUE(fs::exists(d / "sub1/b.txt"));
  EXPECT_FALSE(fs::exists(d / "sub2")) << "emptied folders go";
  EXPECT_FALSE(fs::exists(d / "r.zqx")) << "files directly in the path too";
  EXPECT_TRUE(fs::exists(d / "keep.log"));
  EXPECT_TRUE(fs::exists(d / "sub3/nested/deep.zqd")) << "one level only";
  DeleteLogFolders((d / "missing").string());  // nothing, no error
}

}  // namespace
}  // namespace duzudora
