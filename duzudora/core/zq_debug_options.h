#pragma once
// TZQDebugOptions: the debug settings record, its settings tree and the program file it looks beside.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace duzudora {

class IZQData;
class IZQPackedCustomZQDataObject;

struct TZQDebugOptions {
  // Binds every setting to its key in the settings tree aData, takes what the
  // tree holds, writes every setting back (so the tree lists them all with
  // their values), derives the rest and calls Init.
  void Create(const std::shared_ptr<IZQData>& aData);
  // Starts the file log: the switch file, file and folder names, cleaning of
  // the log folders, ".bak" copies of the previous run's files and the first
  // log file.
  void Init();

  // Read by every thread that logs and set again by the main window when it
  // shows, so it is atomic.
  std::atomic<bool> SendOutputDebugString{false};
  struct {
    bool Enabled = false;
    std::string SubDir;
    std::string FileName;
  } DebugLog;
  struct {
    bool ShowErrorDialogOnUnknownException = false;
  } Dialogs;
  struct {
    bool Enabled = false;
    int32_t FileSizeInMBs = 0;
    int64_t FileSize = 0;
  } CameraLog;
  struct {
    bool Enabled = false;
    int32_t MaxFileNumber = 0;
    bool RemoveFrameFromFrame = false;
  } CameraFramesLog;
  struct {
    bool TestSetVideoAdjustment = false;
  } CameraTest;
  struct {
    bool Enabled = false;
    uint32_t WatchIntervalInMSecs = 0;
    int32_t MinFrameCountInInterval = 0;
  } FrameRateGuard;
  struct {
    bool Enabled = false;
    std::string LogDir;
    int32_t MaxFileNumber = 0;
    bool LogRequests = false;
    bool LogResponses = false;
    bool LogEventReads = false;
    bool LogTestSignals = false;
    bool IncludeCallStackInRequest = false;
    bool DeleteLogFilesOnStartup = false;
    bool DeleteLogFilesOnShutdown = false;
    std::string AutoOpenCommandDataRequest;  // 8-bit texts
    std::string AutoOpenCommandDataResponse;
    std::string AutoOpenCommandDataEvent;
  } CommunicationLog;
  struct {
    bool Enabled = false;
    std::string LogDir;
    int32_t MaxFileNumber = 0;
    bool DeleteLogFilesOnStartup = false;
    bool DeleteLogFilesOnShutdown = false;
  } ZQLibLog;
  struct {
    bool ExceptOnTypeDifference = false;
  } ZQData;
  struct {
    bool StoreEventsInEventLog = false;
    bool OnlyAlarm = false;
  } AlarmManagerLog;
  struct {
    bool Enabled = false;
    int32_t MaxListLength = 0;
  } SiteManagerLog;
  struct {
    bool Enabled = false;
    int32_t MaxListLength = 0;
  } DomainManagerLog;
  struct {
    bool EnableSecurityRightsPage = false;
    bool RealTimeLPRQueryFilter = false;
    bool ShowUnsupportedDetectors = false;
    bool ShowDetectorsUnsupportedByServer = false;
    bool ShowDebugFrameInfo = false;
    bool ShowDisableRenderingOptions = false;
    bool DontPaintLabelToExportedImages = false;
    bool SkipVersionCheck = false;
  } Client;
  struct {
    std::string StartupTab;
    int32_t LimitCameraBandwidthForClientVideoMonitoringInKbps = 0;
  } Server;
};

// The process-wide settings; the start-up switches the debugger output on.
extern TZQDebugOptions DebugOptions;
// The settings tree that TZQDebugOptions::Create built (null before).
extern std::shared_ptr<IZQPackedCustomZQDataObject> DebugOptionsData;

// The program file beside which the debug settings look for the switch file
// ("<program>.debug.txt") and whose folder holds the logs; empty: the running
// program and ProgramDataDir. Tests point it into a folder of their own.
void SetDebugProgramFileName(const std::string& aFileName);

}  // namespace duzudora
