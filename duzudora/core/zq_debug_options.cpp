// TZQDebugOptions: the settings tree, its defaults and the start of the file log.
#include "duzudora/core/zq_debug_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/debug_hook.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

// ---- the settings tree ---------------------------------------------------------------

namespace {

// Held for each read and write of g_programFileName, since one thread may set the name while
// another builds a path from it.
std::mutex g_programFileLock;
std::string g_programFileName;

// Returns a copy made under the lock, so the caller keeps a valid name even if
// SetDebugProgramFileName changes it straight afterwards.
std::string DebugProgramFileName() {
  std::lock_guard<std::mutex> guard(g_programFileLock);
  return g_programFileName.empty() ? GetModuleFileName() : g_programFileName;
}

// With the trailing delimiter.
std::string DebugDataDir() {
  // With "/tmp/t/prog" set, the result is "/tmp/t/". A bare "prog" has no slash and gives an empty
  // string, so paths built from it are relative to the current directory.
  std::lock_guard<std::mutex> guard(g_programFileLock);
  if (g_programFileName.empty()) return ProgramDataDir();
  const size_t slash = g_programFileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : g_programFileName.substr(0, slash + 1);
}

// The file name with its extension (after the last "." of the name part)
// replaced by aExt.
std::string ChangeFileExt(const std::string& aFileName, const std::string& aExt) {
  // The dot must come after the last slash. In "/a.b/prog" the dot is at 2 and the slash at 4, so
  // the new extension is appended; "/logs/Debug0.log" with ".bak" becomes "/logs/Debug0.bak".
  const size_t slash = aFileName.find_last_of('/');
  const size_t dot = aFileName.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? aFileName.substr(0, dot) : aFileName) + aExt;
}

// A missing path and a path that stat cannot read both give false. Whatever exists and is not a
// directory counts as a file.
bool IsFile(const std::string& aPath) {
  struct stat st {};
  return ::stat(aPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A Boolean of the tree bound to an atomic switch: every read and write of
// the tree goes through the atomic.
class TZQTSAtomicBooleanRef final : public TZQTSBoolean {
 public:
  // The base class gets a plain false that goes unused by the overrides below. The node keeps only
  // a reference, so the atomic must outlive it.
  TZQTSAtomicBooleanRef(std::atomic<bool>& aValueRef, const std::string& aZQDataName)
      : TZQTSBoolean(false, TZQSynchronType::stNoSynch, aZQDataName), FRef(aValueRef) {}

 protected:
  // False counts as empty for this node, so an unset switch and a switch set to false look the
  // same here.
  bool DoIsEmpty() override { return !FRef.load(); }
  // The untyped pointers in these overrides must point to a bool.
  bool DoIsEqual(const void* aValue) override { return FRef.load() == *static_cast<const bool*>(aValue); }
  void DoGetValue(void* aValue) override { *static_cast<bool*>(aValue) = FRef.load(); }
  void DoSetValue(const void* aValue) override { FRef.store(*static_cast<const bool*>(aValue)); }

 private:
  std::atomic<bool>& FRef;
};

// One section of the tree: its keys bound to members of the record. The
// section joins the root when the builder goes.
class TSectionBuilder {
 public:
  TSectionBuilder(TZQPackedCustomZQDataObject& aRoot, const char* aName)
      : FRoot(aRoot),
        FSection(TZQPackedZQDataObject::CreateWithZQDataName(TZQSynchronType::stNoSynch, aName)) {}
  // Create uses each builder as a temporary, so this runs at the semicolon that ends the chain,
  // when the section already has its keys.
  ~TSectionBuilder() { FRoot.Add(FSection); }
  TSectionBuilder(const TSectionBuilder&) = delete;
  TSectionBuilder& operator=(const TSectionBuilder&) = delete;

  // The node is tied to the member itself, not to a copy: a load into the tree changes the record
  // directly. Each of these methods returns the builder so that calls can be chained.
  TSectionBuilder& Boolean(const char* aKey, bool& aMember) {
    FSection->Add(TZQTSBooleanRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  // This overload is chosen for SendOutputDebugString, which other threads read while it may be
  // set.
  TSectionBuilder& Boolean(const char* aKey, std::atomic<bool>& aMember) {
    FSection->Add(std::make_shared<TZQTSAtomicBooleanRef>(aMember, aKey));
    return *this;
  }
  TSectionBuilder& Integer(const char* aKey, int32_t& aMember) {
    FSection->Add(TZQTSIntegerRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  // A text, stored as UTF-16.
  TSectionBuilder& Text(const char* aKey, std::string& aMember) {
    FSection->Add(TZQTSTextRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }
  // An 8-bit text, stored as it is.
  TSectionBuilder& String(const char* aKey, std::string& aMember) {
    FSection->Add(TZQTSStringRef::Create(aMember, TZQSynchronType::stNoSynch, aKey));
    return *this;
  }

 private:
  TZQPackedCustomZQDataObject& FRoot;
  std::shared_ptr<TZQPackedZQDataObject> FSection;
};

}  // namespace

// Call it before TZQDebugOptions::Create or Init, which take their paths from this name. Once Init
// has filled in the file and folder names, a later change does not move them.
void SetDebugProgramFileName(const std::string& aFileName) {
  std::lock_guard<std::mutex> guard(g_programFileLock);
  g_programFileName = aFileName;
}

// The order matters: defaults first, then the load that may replace them, then the write-back,
// then the values that depend on the result. A setting with no assignment here keeps what the
// record already held as its default.
void TZQDebugOptions::Create(const IZQDataPtr& aData) {
  auto root = TZQPackedCustomZQDataObject::Create(TZQSynchronType::stNoSynch);
  // The global keeps the tree alive after this method returns, and the tree's nodes refer to
  // members of this record, so the record has to live at least as long.
  DebugOptionsData = root;
  using S = TSectionBuilder;

  SendOutputDebugString = true;
  S(*root, "OutputDebugString").Boolean("Enabled", SendOutputDebugString);
  S(*root, "DebugMessagesLogFile").Boolean("Enabled", DebugLog.Enabled).Text("FileName", DebugLog.FileName);
  S(*root, "Dialogs").Boolean("ShowErrorDialogOnUnknownException", Dialogs.ShowErrorDialogOnUnknownException);
  // FileSize is derived from this after the load: 50 gives 52428800 bytes and 2047 gives
  // 2146435072, while 2048 reaches the sign bit and gives -2147483648.
  CameraLog.FileSizeInMBs = 50;
  S(*root, "CameraLog")
      .Boolean("Enabled", CameraLog.Enabled)
      .Integer("LogFileSizeInMBs", CameraLog.FileSizeInMBs);
  CameraFramesLog.MaxFileNumber = 10;
  CameraFramesLog.RemoveFrameFromFrame = true;
  S(*root, "CameraFramesLog")
      .Boolean("Enabled", CameraFramesLog.Enabled)
      .Integer("MaxFileNumber", CameraFramesLog.MaxFileNumber)
      .Boolean("RemoveFrameFromFrame", CameraFramesLog.RemoveFrameFromFrame);
  S(*root, "CameraTest").Boolean("TestSetVideoAdjustment", CameraTest.TestSetVideoAdjustment);
  FrameRateGuard.Enabled = false;
  FrameRateGuard.WatchIntervalInMSecs = 0;
  FrameRateGuard.MinFrameCountInInterval = 0;
  // The interval is unsigned in the record but signed in the tree, so 3000000000 would appear
  // there as -1294967296 and still be read back as 3000000000.
  S(*root, "FrameRateGuard")
      .Boolean("Enabled", FrameRateGuard.Enabled)
      // Stored as an integer value; the same bits.
      .Integer("WatchIntervalInMSecs", reinterpret_cast<int32_t&>(FrameRateGuard.WatchIntervalInMSecs))
      .Integer("MinFrameCountInInterval", FrameRateGuard.MinFrameCountInInterval);
  CommunicationLog.MaxFileNumber = 5000;
  CommunicationLog.LogRequests = true;
  CommunicationLog.LogResponses = true;
  CommunicationLog.LogEventReads = true;
  CommunicationLog.LogTestSignals = false;
  CommunicationLog.IncludeCallStackInRequest = false;
  CommunicationLog.DeleteLogFilesOnStartup = true;
  CommunicationLog.DeleteLogFilesOnShutdown = true;
  S(*root, "CommunicationLog")
      .Boolean("Enabled", CommunicationLog.Enabled)
      .Text("LogDir", CommunicationLog.LogDir)
      .Integer("MaxFileNumber", CommunicationLog.MaxFileNumber)
      .Boolean("LogRequests", CommunicationLog.LogRequests)
      .Boolean("LogResponses", CommunicationLog.LogResponses)
      .Boolean("LogEventReads", CommunicationLog.LogEventReads)
      .Boolean("LogTestSignals", CommunicationLog.LogTestSignals)
      .Boolean("IncludeCallStackInRequest", CommunicationLog.IncludeCallStackInRequest)
      .Boolean("DeleteLogFilesOnStartup", CommunicationLog.DeleteLogFilesOnStartup)
      .Boolean("DeleteLogFilesOnShutdown", CommunicationLog.DeleteLogFilesOnShutdown)
      .String("AutoOpenCommandDataRequest", CommunicationLog.AutoOpenCommandDataRequest)
      .String("AutoOpenCommandDataResponse", CommunicationLog.AutoOpenCommandDataResponse)
      .String("AutoOpenCommandDataEvent", CommunicationLog.AutoOpenCommandDataEvent);
  ZQLibLog.MaxFileNumber = 5000;
  ZQLibLog.DeleteLogFilesOnStartup = true;
  ZQLibLog.DeleteLogFilesOnShutdown = true;
  S(*root, "ZQLibLog")
      .Boolean("Enabled", ZQLibLog.Enabled)
      .Text("LogDir", ZQLibLog.LogDir)
      .Integer("MaxFileNumber", ZQLibLog.MaxFileNumber)
      .Boolean("DeleteLogFilesOnStartup", ZQLibLog.DeleteLogFilesOnStartup)
      .Boolean("DeleteLogFilesOnShutdown", ZQLibLog.DeleteLogFilesOnShutdown);
  S(*root, "ZQData").Boolean("ExceptOnTypeDifference", ZQData.ExceptOnTypeDifference);
  S(*root, "AlarmManagerLog")
      .Boolean("StoreEventsInEventLog", AlarmManagerLog.StoreEventsInEventLog)
      .Boolean("OnlyAlarm", AlarmManagerLog.OnlyAlarm);
  SiteManagerLog.MaxListLength = 1000;
  S(*root, "SiteManagerLog")
      .Boolean("Enabled", SiteManagerLog.Enabled)
      .Integer("MaxListLength", SiteManagerLog.MaxListLength);
  DomainManagerLog.MaxListLength = 1000;
  S(*root, "DomainManagerLog")
      .Boolean("Enabled", DomainManagerLog.Enabled)
      .Integer("MaxListLength", DomainManagerLog.MaxListLength);
  S(*root, "Client")
      .Boolean("EnableSecurityRightsPage", Client.EnableSecurityRightsPage)
      .Boolean("RealTimeLPRQueryFilter", Client.RealTimeLPRQueryFilter)
      .Boolean("ShowUnsupportedDetectors", Client.ShowUnsupportedDetectors)
      .Boolean("ShowDetectorsUnsupportedByServer", Client.ShowDetectorsUnsupportedByServer)
      .Boolean("ShowDebugFrameInfo", Client.ShowDebugFrameInfo)
      .Boolean("ShowDisableRenderingOptions", Client.ShowDisableRenderingOptions)
      .Boolean("DontPaintLabelToExportedImages", Client.DontPaintLabelToExportedImages)
      .Boolean("SkipVersionCheck", Client.SkipVersionCheck);
  S(*root, "Server")
      .Text("StartupTab", Server.StartupTab)
      .Integer("LimitCameraBandwidthForClientVideoMonitoringInKbps",
               Server.LimitCameraBandwidthForClientVideoMonitoringInKbps);

  // From here on the members hold the loaded settings, so whatever is computed from them has to
  // come after this line.
  root->LoadFromZQDataIfGiven(aData);
  // Shifted in 32 bits, then widened with its sign.
  CameraLog.FileSize =
      static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(CameraLog.FileSizeInMBs) << 20));
  // Saved before the next line and Init change the record, so aData receives the configured
  // values: a file name left empty is stored empty, not as the path Init chooses.
  root->SaveToZQData(aData);
  // A non-zero DebugHook can only switch this on; with zero the loaded value stands.
  ZQData.ExceptOnTypeDifference = ZQData.ExceptOnTypeDifference || DebugHook.load() != 0;
  Init();
}

void TZQDebugOptions::Init() {
  // For "/opt/x/prog" the switch file is "/opt/x/prog.debug.txt". Its presence turns the log on,
  // but its absence does not turn off a log that the settings enable.
  if (!DebugLog.Enabled && IsFile(ChangeFileExt(DebugProgramFileName(), ".debug.txt")))
    DebugLog.Enabled = true;
  const std::string dataDir = DebugDataDir();
  if (DebugLog.FileName.empty()) {
    // SubDir has no key in the tree, so it must be set in the record beforehand. "logs" becomes
    // "logs/", while an empty one adds nothing.
    std::string subDir = DebugLog.SubDir;
    if (!subDir.empty() && subDir.back() != '/') subDir += '/';
    DebugLog.FileName = dataDir + subDir + "Debug.log";
  }
  // A folder that cannot be created is logged and start-up goes on. A bare file name has an empty
  // parent path and needs no folder.
  try {
    const std::filesystem::path folder = std::filesystem::path(DebugLog.FileName).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
  } catch (...) {
    LogCurrentException();
  }
  // The default folder must be filled in before the cleaning, which would otherwise get an empty
  // path. The cleaning depends only on its own switch, not on whether this log or the debug log is
  // enabled.
  if (CommunicationLog.LogDir.empty()) CommunicationLog.LogDir = dataDir + "CommunicationLog";
  if (CommunicationLog.DeleteLogFilesOnStartup) DeleteLogFolders(CommunicationLog.LogDir);
  if (ZQLibLog.LogDir.empty()) ZQLibLog.LogDir = dataDir + "ZQLibLog";
  if (ZQLibLog.DeleteLogFilesOnStartup) DeleteLogFolders(ZQLibLog.LogDir);
  if (!DebugLog.Enabled) return;

  const std::array<std::string, 10> names = MakeDebugLogFileNames(DebugLog.FileName);
  SetDebugLogFileNames(names);
  for (const std::string& name : names) {
    if (!IsFile(name)) continue;
    // The try is inside the loop, so one file that cannot be moved does not keep the others from
    // being moved.
    try {
      const std::string bak = ChangeFileExt(name, ".bak");
      // Debug0.log takes the place of the old Debug0.bak, so just one earlier generation of each
      // number is kept.
      if (IsFile(bak) && ::unlink(bak.c_str()) != 0)
        throw Exception(Format("DeleteFile failed: %d", {Win32ErrorFromErrno(errno)}));
      if (::rename(name.c_str(), bak.c_str()) != 0)
        throw Exception(Format("MoveFile failed: %d", {Win32ErrorFromErrno(errno)}));
    } catch (const std::exception& e) {
      LogExceptionMsg("Cannot delete debug file (" + name + "): ", e);
    }
  }
  // Opening uses the current index and number, so both are set first. This also restarts the
  // numbering if Init runs a second time.
  SetDebugLogFileIndex(0);
  SetDebugLogFileNumber(1);
  OpenDebugLogFile();
  // Opening may have failed, and then the two header messages are skipped.
  if (IsDebugLogFileOpen()) {
    LogDebugMessage("{DEBUG FILE OPENED}");
    LogDebugMessage("ProgramUserAppDataDir set to: \"" + ProgramUserAppDataDir + "\"");
  }
}

}  // namespace duzudora
