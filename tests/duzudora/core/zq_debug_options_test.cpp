// Loading the debug settings from a settings tree and starting the file log.
// The program file is placed in a folder of the test's own, and everything
// the settings touch lies inside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/debug_hook.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

// Gives each test a new folder and a cleared DebugHook. Write, Read and Exists take names relative
// to that folder, and options_ is the record that Create fills from a tree.
class DebugSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/duz_debug_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetDebugProgramFileName(dir_ + "/Duzudora");
    // A set hook changes ZQData.ExceptOnTypeDifference, so it is cleared for the defaults to hold
    // even when the tests themselves run under a debugger.
    DebugHook.store(0);
  }
  void TearDown() override {
    // Closes the log that a test may have started before its folder is removed below.
    CloseDebugLogFile();
    SetDebugProgramFileName("");
    DebugOptionsData.reset();  // it is bound to the test's record
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& aName, const std::string& aContent) {
    // Creates the missing folders first, so a name such as "CommunicationLog/session/a.zqd" works
    // on its own. Folders that already exist are no error.
    fs::create_directories(fs::path(dir_ + "/" + aName).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the test goes on. An existing file is overwritten.
    std::ofstream(dir_ + "/" + aName, std::ios::binary) << aContent;
  }
  // A missing file reads as an empty string, just like an empty file, so absence has to be tested
  // with Exists.
  std::string Read(const std::string& aName) {
    std::ifstream in(dir_ + "/" + aName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& aName) { return fs::exists(dir_ + "/" + aName); }

  std::string dir_;
  TZQDebugOptions options_;
};

// "Section.Key:Type=value" for every key of a tree.
std::vector<std::string> Lines(const IZQDataPtr& aTree) {
  // Walks the tree by index, so the order of sections and keys becomes part of the result. It
  // expects two levels: each top entry is read as a section of its own.
  std::vector<std::string> out;
  for (int32_t i = 0; i < aTree->GetCount(); ++i) {
    const IZQDataPtr section = aTree->ReadZQData(i);
    for (int32_t k = 0; k < section->GetCount(); ++k) {
      std::string value;
      switch (section->GetDataType(k)) {
        case TZQDataType::dtBoolean:
          value = section->ReadBoolean(k) ? "True" : "False";
          break;
        case TZQDataType::dtInteger:
          value = std::to_string(section->ReadInteger(k));
          break;
        case TZQDataType::dtText:
          value = Utf16ToUtf8(section->ReadText(k));
          break;
        case TZQDataType::dtString:
          value = section->ReadString(k);
          break;
        default:
          // A type not handled above still gives a line, so an unexpected key makes the comparison
          // fail and is not skipped.
          value = "?";
      }
      out.push_back(aTree->GetName(i) + "." + section->GetName(k) + ":" +
                    ZQDataTypeName(section->GetDataType(k)) + "=" + value);
    }
  }
  return out;
}

// Create writes each missing setting into the tree while it loads. The list therefore pins names,
// types, defaults and the order of writing, and a new or moved setting needs a change here too.
TEST_F(DebugSettings, EmptyTreeGetsEverySettingWithItsDefault) {
  const IZQDataPtr tree = CreateZQData();
  options_.Create(tree);
  // Nothing after the "=" means the stored text or string is empty.
  EXPECT_EQ(Lines(tree), (std::vector<std::string>{
                             "OutputDebugString.Enabled:Boolean=True",
                             "DebugMessagesLogFile.Enabled:Boolean=False",
                             "DebugMessagesLogFile.FileName:Text=",
                             "Dialogs.ShowErrorDialogOnUnknownException:Boolean=False",
                             "CameraLog.Enabled:Boolean=False",
                             "CameraLog.LogFileSizeInMBs:Integer=50",
                             "CameraFramesLog.Enabled:Boolean=False",
                             "CameraFramesLog.MaxFileNumber:Integer=10",
                             "CameraFramesLog.RemoveFrameFromFrame:Boolean=True",
                             "CameraTest.TestSetVideoAdjustment:Boolean=False",
                             "FrameRateGuard.Enabled:Boolean=False",
                             "FrameRateGuard.WatchIntervalInMSecs:Integer=0",
                             "FrameRateGuard.MinFrameCountInInterval:Integer=0",
                             "CommunicationLog.Enabled:Boolean=False",
                             "CommunicationLog.LogDir:Text=",
                             "CommunicationLog.MaxFileNumber:Integer=5000",
                             "CommunicationLog.LogRequests:Boolean=True",
                             "CommunicationLog.LogResponses:Boolean=True",
                             "CommunicationLog.LogEventReads:Boolean=True",
                             "CommunicationLog.LogTestSignals:Boolean=False",
                             "CommunicationLog.IncludeCallStackInRequest:Boolean=False",
                             "CommunicationLog.DeleteLogFilesOnStartup:Boolean=True",
                             "CommunicationLog.DeleteLogFilesOnShutdown:Boolean=True",
                             "CommunicationLog.AutoOpenCommandDataRequest:String=",
                             "CommunicationLog.AutoOpenCommandDataResponse:String=",
                             "CommunicationLog.AutoOpenCommandDataEvent:String=",
                             "ZQLibLog.Enabled:Boolean=False",
                             "ZQLibLog.LogDir:Text=",
                             "ZQLibLog.MaxFileNumber:Integer=5000",
                             "ZQLibLog.DeleteLogFilesOnStartup:Boolean=True",
                             "ZQLibLog.DeleteLogFilesOnShutdown:Boolean=True",
                             "ZQData.ExceptOnTypeDifference:Boolean=False",
                             "AlarmManagerLog.StoreEventsInEventLog:Boolean=False",
                             "AlarmManagerLog.OnlyAlarm:Boolean=False",
                             "SiteManagerLog.Enabled:Boolean=False",
                             "SiteManagerLog.MaxListLength:Integer=1000",
                             "DomainManagerLog.Enabled:Boolean=False",
                             "DomainManagerLog.MaxListLength:Integer=1000",
                             "Client.EnableSecurityRightsPage:Boolean=False",
                             "Client.RealTimeLPRQueryFilter:Boolean=False",
                             "Client.ShowUnsupportedDetectors:Boolean=False",
                             "Client.ShowDetectorsUnsupportedByServer:Boolean=False",
                             "Client.ShowDebugFrameInfo:Boolean=False",
                             "Client.ShowDisableRenderingOptions:Boolean=False",
                             "Client.DontPaintLabelToExportedImages:Boolean=False",
                             "Client.SkipVersionCheck:Boolean=False",
                             "Server.StartupTab:Text=",
                             "Server.LimitCameraBandwidthForClientVideoMonitoringInKbps:Integer=0",
                         }));
  EXPECT_TRUE(options_.SendOutputDebugString);
  // 50 MB become 50 * 1,048,576 = 52,428,800 bytes.
  EXPECT_EQ(options_.CameraLog.FileSize, 50 << 20);
  EXPECT_TRUE(options_.CommunicationLog.LogRequests);
  EXPECT_EQ(options_.SiteManagerLog.MaxListLength, 1000);
  // Init settled the names inside the program's folder; no switch file, no log.
  EXPECT_EQ(options_.DebugLog.FileName, dir_ + "/Debug.log");
  // The tree above still holds an empty LogDir, so the settled folder lives in the options only
  // and is not written back.
  EXPECT_EQ(options_.CommunicationLog.LogDir, dir_ + "/CommunicationLog");
  EXPECT_EQ(options_.ZQLibLog.LogDir, dir_ + "/ZQLibLog");
  EXPECT_FALSE(options_.DebugLog.Enabled);
  EXPECT_FALSE(IsDebugLogFileOpen());
  // Create also sets this global, which is why TearDown has to reset it.
  EXPECT_NE(DebugOptionsData, nullptr);
}

TEST_F(DebugSettings, StoredValuesWinAndMissingKeysKeepTheirDefault) {
  const IZQDataPtr tree = CreateZQData();
  tree->WriteZQData("CameraLog")->WriteBoolean("Enabled", true);
  // The returned section is part of the tree, so what is written through comm is what Create reads
  // later.
  const IZQDataPtr comm = tree->WriteZQData("CommunicationLog");
  comm->WriteInteger("MaxFileNumber", 7);
  comm->WriteBoolean("DeleteLogFilesOnStartup", false);
  tree->WriteZQData("Server")->WriteText("StartupTab", u"Live");
  options_.Create(tree);
  EXPECT_TRUE(options_.CameraLog.Enabled);
  EXPECT_EQ(options_.CameraLog.FileSizeInMBs, 50);
  // The fallback of -1 differs from the default, so reading 50 proves that the key was really
  // added to a section that held only "Enabled".
  EXPECT_EQ(tree->ReadZQData("CameraLog")->ReadInteger("LogFileSizeInMBs", -1), 50) << "written back";
  EXPECT_EQ(options_.CommunicationLog.MaxFileNumber, 7);
  EXPECT_FALSE(options_.CommunicationLog.DeleteLogFilesOnStartup);
  EXPECT_TRUE(options_.CommunicationLog.LogRequests);
  // False is the fallback here and True the default, so a key that was not written back would fail
  // the test.
  EXPECT_TRUE(tree->ReadZQData("CommunicationLog")->ReadBoolean("LogRequests", false));
  // The tree holds UTF-16 text and the option holds it as a narrow string.
  EXPECT_EQ(options_.Server.StartupTab, "Live");
}

TEST_F(DebugSettings, FileSizeFollowsTheSizeInMegabytes) {
  // The same options_ object is loaded twice, so the second size must replace the first: 50 gives
  // 52,428,800 bytes, then 1 gives 1,048,576.
  for (const int32_t mbs : {50, 1}) {
    const IZQDataPtr tree = CreateZQData();
    tree->WriteZQData("CameraLog")->WriteInteger("LogFileSizeInMBs", mbs);
    options_.Create(tree);
    // Widening before the shift keeps the calculation in 64 bits, where a larger size could not
    // overflow an int32_t.
    EXPECT_EQ(options_.CameraLog.FileSize, int64_t{mbs} << 20);
  }
}

TEST_F(DebugSettings, SwitchFileStartsTheLogAndKeepsThePreviousRunsFiles) {
  // The file is empty, so its presence beside the program file is enough. The tree is empty too,
  // and the stored default alone would leave the log off.
  Write("Duzudora.debug.txt", "");
  // Files 0 and 3 exist and the numbers between them do not, so the renaming must go on past a
  // gap.
  Write("Debug0.log", "old 0");
  Write("Debug3.log", "old 3");
  Write("Debug3.bak", "older 3");
  options_.Create(CreateZQData());
  EXPECT_TRUE(options_.DebugLog.Enabled);
  ASSERT_TRUE(IsDebugLogFileOpen());
  EXPECT_EQ(Read("Debug0.bak"), "old 0");
  EXPECT_EQ(Read("Debug3.bak"), "old 3") << "the older copy is replaced";
  // The old log was moved, not copied. Only Debug0.log exists again, as the file of the new run.
  EXPECT_FALSE(Exists("Debug3.log"));
  CloseDebugLogFile();

  std::istringstream log(Read("Debug0.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    // getline cuts at "\n" and leaves the "\r" of each "\r\n" behind, which would break the
    // ends_with tests below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // An assertion that stops the test, since the checks below index the first three lines.
  ASSERT_GE(lines.size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(lines[0].rfind("### ", 0), 0u);
  EXPECT_TRUE(lines[0].ends_with(", Log file no. 1 ###")) << lines[0];
  // The order is fixed: the header, then the note that the file was opened, then the data folder.
  EXPECT_TRUE(lines[1].ends_with("; {DEBUG FILE OPENED}")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("; ProgramUserAppDataDir set to: \"" + ProgramUserAppDataDir + "\""))
      << lines[2];
}

TEST_F(DebugSettings, OnlyAFileSwitchesTheLogOn) {
  // A folder of the switch file's name exists but must not count, so a bare test for existence
  // would not be enough.
  fs::create_directories(dir_ + "/Duzudora.debug.txt");
  options_.Create(CreateZQData());
  EXPECT_FALSE(options_.DebugLog.Enabled);
  EXPECT_FALSE(Exists("Debug0.log"));
}

TEST_F(DebugSettings, LogFoldersAreClearedOnlyWhenAsked) {
  // The pass without clearing comes first and leaves its files behind. Write then overwrites them,
  // so the second pass starts from the same state.
  for (const bool clear : {false, true}) {
    Write("CommunicationLog/session/a.zqd", "x");
    Write("CommunicationLog/session/b.txt", "x");
    Write("ZQLibLog/run/c.zqx", "x");
    const IZQDataPtr tree = CreateZQData();
    tree->WriteZQData("CommunicationLog")->WriteBoolean("DeleteLogFilesOnStartup", clear);
    tree->WriteZQData("ZQLibLog")->WriteBoolean("DeleteLogFilesOnStartup", clear);
    TZQDebugOptions options;
    options.Create(tree);
    EXPECT_EQ(Exists("CommunicationLog/session/a.zqd"), !clear);
    // Stays in both passes, because clearing takes the matching log files only and a folder that
    // still holds something is kept.
    EXPECT_TRUE(Exists("CommunicationLog/session/b.txt"));
    EXPECT_EQ(Exists("ZQLibLog/run/c.zqx"), !clear);
  }
}

TEST_F(DebugSettings, DebuggerMakesTypeDifferencesRaise) {
  DebugHook.store(1);
  options_.Create(CreateZQData());
  // Create has already taken the hook's value into the option, so the hook can be cleared before
  // the result is checked. The stored default is False, so True can come only from the hook.
  DebugHook.store(0);
  EXPECT_TRUE(options_.ZQData.ExceptOnTypeDifference);
}

}  // namespace
}  // namespace duzudora
