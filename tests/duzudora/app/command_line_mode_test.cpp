/*
 * Runs the driver install and uninstall switches against fakes and compares exit codes, call
 * lists, log texts and sleeps with tables of expected results. The fixture swaps process-wide
 * hooks (SADP library, log sink, sleep function, service manager), so they have to be put back
 * before another test runs. A row scripts the fakes, the mode runs, and the recorded calls then
 * show which path it took. Two tests work without the fixture: one checks the path rules that tell
 * the program's own driver from a foreign one, the other runs both switches with an SADP library
 * that cannot be found.
 */
#include "duzudora/app/command_line_mode.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "duzudora/platform/sadp/sadp_fake.h"
#include "duzudora/platform/svc/service_control_fake.h"
#include "duzudora/platform/win/win_debug.h"

namespace duzudora {
namespace {

std::vector<uint32_t>* g_sleeps = nullptr;
// The sleep hook takes a plain function, which cannot carry the fixture, so the list is reached
// through a global that must be set before the hook is. Nothing waits here; only the requested
// milliseconds are kept.
void RecordSleep(uint32_t ms) { g_sleeps->push_back(ms); }

const std::string kFolder = "C:\\Program Files\\Veltrano\\Duzudora";
// Lies beside kFolder, not inside it: both share the parent C:\Program Files\Veltrano. The
// uninstall rows that expect a deletion therefore depend on the parent folder being the one
// compared.
const std::string kOwnDriver = "C:\\Program Files\\Veltrano\\npf\\npf.sys";

class ServiceMode : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSadp_ = SetSADPLibrary(sadp_);
    sink_ = SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    });
    g_sleeps = &sleeps_;
    previousSleep_ = SetServiceModeSleep(&RecordSleep);
  }
  // The sleep hook goes back before the list it writes to is detached, and the sink before log_
  // and mutex_ are destroyed, since its lambda holds this fixture.
  void TearDown() override {
    SetServiceModeSleep(previousSleep_);
    g_sleeps = nullptr;
    SetDebugOutputSink(sink_);
    SetSADPLibrary(previousSadp_);
    if (manager_) SetServiceControlManager(nullptr);
  }
  // The fixture keeps its own reference so that a test can read the calls and the deletion
  // afterwards. A non-null manager_ also tells TearDown that there is a manager to remove.
  void UseManager(FakeServiceControlManager::Script script) {
    manager_ = std::make_shared<FakeServiceControlManager>(std::move(script));
    SetServiceControlManager(manager_);
  }
  // The texts of the log lines (after time, thread id and name).
  std::vector<std::string> Logged() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& l : log_) {
      // Finds the third "; " by starting each search two characters after the previous hit. For
      // "10:00; 12; main; text" the nested calls stop after 10:00, after 12 and after main,
      // leaving "text". A line with no separator is dropped.
      const size_t q = l.find("; ", l.find("; ", l.find("; ") + 2) + 2);
      if (q != std::string::npos) texts.push_back(l.substr(q + 2));
    }
    return texts;
  }
  bool LoggedText(const std::string& text) {
    for (const auto& l : Logged())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<FakeSADPLibrary> sadp_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previousSadp_;
  std::shared_ptr<FakeServiceControlManager> manager_;
  DebugOutputSink sink_;
  TServiceSleepFunc previousSleep_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<uint32_t> sleeps_;
};

// A switch needs a single "/" or "-" and is matched without regard to case; a bare word or "--"
// leaves window mode on. When both switches are given, install wins even if uninstall comes first,
// and an unknown switch before them is ignored.
TEST_F(ServiceMode, SwitchesPickTheMode) {
  struct Row {
    std::vector<std::string> params;
    bool serviceMode;
    const char* firstCall;  // the first library call, or "" for the service manager
  } rows[] = {
      {{}, false, nullptr},
      {{"installnpf"}, false, nullptr},
      {{"--installnpf"}, false, nullptr},
      {{"/INSTALLNPF"}, true, "Start_V30(0)"},
      {{"-InstallNpf"}, true, "Start_V30(0)"},
      {{"-x", "/uninstallnpf", "-installnpf"}, true, "Start_V30(0)"},
      {{"-UninstallNPF"}, true, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.params.empty() ? std::string("(none)") : r.params[0]);
    UseManager({});
    sadp_->ClearCalls();
    // 77 is a marker that none of the modes is expected to return, so an untouched exit code can
    // be told from one set to 0.
    uint32_t exitCode = 77;
    EXPECT_EQ(RunCommandLineMode(r.params, exitCode), r.serviceMode);
    if (!r.serviceMode) {
      EXPECT_EQ(exitCode, 77u) << "window mode leaves the code alone";
      EXPECT_TRUE(sadp_->Calls().empty());
      EXPECT_TRUE(manager_->Calls().empty());
    } else if (*r.firstCall) {
      // Just the first call is compared, because what follows depends on whether the start
      // succeeds, which the next test covers.
      EXPECT_EQ(sadp_->Calls().front(), r.firstCall);
      EXPECT_TRUE(manager_->Calls().empty());
    } else {
      EXPECT_TRUE(sadp_->Calls().empty());
      EXPECT_FALSE(manager_->Calls().empty());
    }
  }
}

// The first start passes 0 and the second, made after a failure, passes 1. Stop follows a
// successful start and is absent when both fail. A failed first try is still logged even though
// the second brings the exit code to 0.
TEST_F(ServiceMode, InstallTriesWithoutThenWithTheDriverInstall) {
  struct Row {
    std::initializer_list<bool> starts;
    uint32_t exitCode;
    std::vector<std::string> calls;
    size_t failuresLogged;
  } rows[] = {
      {{true}, 0, {"Start_V30(0)", "Stop"}, 0},
      {{false, true}, 0, {"Start_V30(0)", "Start_V30(1)", "Stop"}, 1},
      {{false, false}, 2005, {"Start_V30(0)", "Start_V30(1)"}, 2},
  };
  for (const auto& r : rows) {
    sadp_->ClearCalls();
    sadp_->ScriptStarts(r.starts);
    // Set for the succeeding rows too, which shows that the exit code comes from the last error
    // only when both starts have failed.
    sadp_->SetLastErrorCode(2005);
    {
      // The sink takes this same non-recursive mutex, so the lock must end with this block; held
      // across the run below, it would block the first line logged on this thread.
      std::lock_guard lock(mutex_);
      log_.clear();
    }
    uint32_t exitCode = 77;
    ASSERT_TRUE(RunCommandLineMode(std::vector<std::string>{"/installnpf"}, exitCode));
    EXPECT_EQ(exitCode, r.exitCode);
    EXPECT_EQ(sadp_->Calls(), r.calls);
    size_t failures = 0;
    for (const auto& l : Logged())
      if (l == "SADPStartStop: SADP_Start failed: 2005") ++failures;
    EXPECT_EQ(failures, r.failuresLogged);
  }
}

TEST_F(ServiceMode, UninstallSteps) {
  using Script = FakeServiceControlManager::Script;
  // Builds a script that would end in a deletion, then applies one change, so a row's result can
  // be traced to that change alone.
  auto script = [](auto change) {
    Script s;
    s.binaryPath = kOwnDriver;
    change(s);
    return s;
  };
  struct Row {
    const char* what;
    Script script;
    // 0 does not imply a deletion: a foreign path, a paused service and a failed configuration
    // query also give 0 while the service stays. That is why deleted is a separate column.
    uint32_t result;
    bool deleted;
    const char* logged;  // a text that must be logged, or ""
    // The delays asked for, in order. In the last row sixty delays of 1000 ms make up the 60000 ms
    // limit; as the recorder returns at once, that limit has to be counted from the delays and not
    // from a clock.
    std::vector<uint32_t> sleeps;
  } rows[] = {
      {"stopped: deleted", script([](Script&) {}), 0, true, "", {}},
      {"manager fails",
       script([](Script& s) { s.openManagerError = 5; }),
       5,
       false,
       "OpenSCManager failed: 5",
       {}},
      {"service missing",
       script([](Script& s) { s.openServiceError = 1060; }),
       1060,
       false,
       "OpenService failed: 1060",
       {}},
      {"foreign path",
       script([](Script& s) { s.binaryPath = "C:\\Program Files\\Other\\npf.sys"; }),
       0,
       false,
       "",
       {}},
      {"sibling folder sharing a prefix",
       script([](Script& s) { s.binaryPath = "C:\\Program Files\\VeltranoX\\npf.sys"; }),
       0,
       false,
       "",
       {}},
      {"status fails",
       script([](Script& s) {
         s.failStatusQueryNumber = 1;
         s.statusError = 6;
       }),
       6,
       false,
       "QueryServiceStatusEx failed: 6",
       {}},
      {"running: stopped after polls",
       script([](Script& s) {
         // Without a wait hint from the row, the two pending states cost 1000 ms each; the running
         // and the stopped state cost no sleep.
         s.states = {SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
       }),
       0,
       true,
       "",
       {1000, 1000}},
      {"wait hint 200000: 10 s polls",
       script([](Script& s) {
         s.states = {SERVICE_STOP_PENDING, SERVICE_STOPPED};
         // A tenth of the hint would be 20000 ms, which is cut to the 10000 ms ceiling.
         s.waitHint = 200000;
       }),
       0,
       true,
       "",
       {10000}},
      {"wait hint 25000: 2.5 s polls",
       script([](Script& s) {
         s.states = {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
         // A tenth of the hint, 2500 ms, lies between the 1000 ms and 10000 ms limits and is used
         // unchanged.
         s.waitHint = 25000;
       }),
       0,
       true,
       "",
       {2500, 2500}},
      {"stop fails",
       script([](Script& s) {
         s.states = {SERVICE_RUNNING};
         s.stopError = 1052;
       }),
       1052,
       false,
       "StopService failed: 1052",
       {}},
      {"paused: left alone", script([](Script& s) { s.states = {SERVICE_PAUSED}; }), 0, false, "", {}},
      {"delete fails",
       script([](Script& s) { s.deleteError = 1072; }),
       1072,
       false,
       "DeleteService failed: 1072",
       {}},
      {"config fails",
       script([](Script& s) { s.configError = 5; }),
       0,
       false,
       "QueryServiceConfig failed: 5",
       {}},
      {"stop pending for good", script([](Script& s) { s.states = {SERVICE_STOP_PENDING}; }),
       ERROR_SERVICE_REQUEST_TIMEOUT, false, "Service stop timed out after 60000 ms",
       std::vector<uint32_t>(60, 1000)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    UseManager(r.script);
    sleeps_.clear();
    {
      std::lock_guard lock(mutex_);
      log_.clear();
    }
    EXPECT_EQ(UninstallPacketDriver(kFolder + "\\"), r.result);
    EXPECT_EQ(manager_->Deleted(), r.deleted);
    if (*r.logged) {
      EXPECT_TRUE(LoggedText(r.logged)) << r.logged;
    }
    EXPECT_EQ(sleeps_, r.sleeps);
    const auto calls = manager_->Calls();
    // If the manager could not be opened there is no handle to close. On the other paths, failures
    // included, its handle must be the last one closed.
    if (r.script.openManagerError == 0) {
      EXPECT_EQ(calls.back(), "CloseServiceHandle(manager)") << "handles are closed";
    }
    if (r.script.binaryPath != kOwnDriver) {
      for (const auto& c : calls) {
        EXPECT_EQ(c.find("ControlService"), std::string::npos) << "a foreign service is not touched";
        EXPECT_EQ(c.find("QueryServiceStatusEx"), std::string::npos);
      }
    }
  }
}

TEST(ProgramPaths, ServiceBinaryInTheProgramsFolders) {
  struct Row {
    const char* path;
    const char* folder;
    bool inside;
  } rows[] = {
      {"C:\\A\\npf.sys", "C:\\A", true},
      {"C:\\AB\\npf.sys", "C:\\A", false},
      {"c:/program files/veltrano/x.sys", "C:\\Program Files\\Veltrano\\", true},
      {"\"C:\\Tools\\Duz\\npf.exe\" -service", "C:\\Tools\\Duz", true},
      {"\\??\\C:\\Tools\\Duz\\npf.sys", "C:\\Tools\\Duz", true},
      {"C:\\Tools\\Duz\\..\\Other\\npf.sys", "C:\\Tools\\Duz", false},
      {"system32\\drivers\\npf.sys", "C:\\Tools", false},
      {"C:\\Other\\npf.sys", "C:\\", false},
      {"C:\\Other\\npf.sys", "C:", false},
      {"/anything", "/", false},
      {"/opt/duz/npf", "/opt/duz/", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(IsPathInFolder(r.path, r.folder), r.inside) << r.path << " in " << r.folder;
  EXPECT_EQ(ParentFolder("C:\\Program Files\\Veltrano\\Duzudora\\"), "C:\\Program Files\\Veltrano");
  EXPECT_EQ(ParentFolder("C:\\Duzudora"), "C:");
  EXPECT_EQ(ParentFolder("/opt"), "/");
  // A program installed directly under a drive has the root as its parent. Refusing roots keeps it
  // from claiming the drivers of the whole drive as its own.
  EXPECT_FALSE(IsPathInFolder("C:\\Other\\npf.sys", ParentFolder("C:\\Duzudora"))) << "never a root";
}

TEST(LinuxLayers, ServiceModeAnswersAsAMachineWithoutTheDriver) {
  const char* old = std::getenv("SADP_LIBRARY");
  // Copied because the setenv call below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("SADP_LIBRARY", "/nonexistent/libsadp.so", 1);
  // Loaded after the variable is set, so that the lookup meets the nonexistent path.
  auto previousSadp = SetSADPLibrary(LoadSADPLibrary());
  auto previousScm = SetServiceControlManager(nullptr);
  std::vector<std::string> lines;
  std::mutex m;
  auto sink = SetDebugOutputSink([&](std::string_view l) {
    std::lock_guard lock(m);
    lines.emplace_back(l);
  });

  uint32_t exitCode = 0;
  ASSERT_TRUE(RunCommandLineMode(std::vector<std::string>{"-installnpf"}, exitCode));
  EXPECT_EQ(exitCode, SADP_LIBRARY_NOT_FOUND);
  ASSERT_TRUE(RunCommandLineMode(std::vector<std::string>{"/uninstallnpf"}, exitCode));
  EXPECT_EQ(exitCode, 1060u);
  bool logged = false;
  for (const auto& l : lines) logged = logged || l.find("OpenService failed: 1060") != std::string::npos;
  EXPECT_TRUE(logged);

  // The sink refers to the local lines and m, so it has to be replaced before they go out of
  // scope.
  SetDebugOutputSink(sink);
  SetServiceControlManager(previousScm);
  SetSADPLibrary(previousSadp);
  if (old)
    ::setenv("SADP_LIBRARY", saved.c_str(), 1);
  else
    ::unsetenv("SADP_LIBRARY");
}

}  // namespace
}  // namespace duzudora
