#pragma once
// Watchdogs: a cheap way for code to declare that something must happen
// within a number of milliseconds. A monitor (none is installed in this
// program) polls the items; a timed-out item logs once per period and the
// first reportable time-out of the process goes to the exception-report hook.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EZQWatchdog, Exception);
DUZ_DECLARE_EXCEPTION(EZQWatchdogTimeout, EZQWatchdog);

// Category and code under which the first time-out is reported.
inline constexpr const char* kWatchdogReportCategory = "Watchdog";
inline constexpr uint32_t kWatchdogReportCode = 65549;

class IZQWatchdog {
 public:
  virtual ~IZQWatchdog() = default;
  virtual void SetName(const std::string& AName) = 0;
  virtual void Reset() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class IZQDebugWatchdog : public IZQWatchdog {};

class IZQWatchdogItem {
 public:
  virtual ~IZQWatchdogItem() = default;
  virtual bool GetDeleted() = 0;
  virtual bool GetStarted() = 0;
  virtual bool GetDebugOnly() = 0;
  virtual bool QueryTimeout() = 0;
  virtual void SetName(const std::string& AName) = 0;
  virtual void Reset() = 0;
  virtual void Delete() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// Every field changes with interlocked operations, so the watched thread may
// reset while a monitor queries.
class TZQWatchdogItem final : public IZQWatchdogItem {
 public:
  TZQWatchdogItem(bool ADebugOnly, int32_t ATimeoutInMS, const std::string& AWatchdogName,
                  bool ACreateStarted);

  bool GetDeleted() override { return FDeleted.Value(); }
  bool GetStarted() override { return FStarted.Value(); }
  bool GetDebugOnly() override { return FDebugOnly; }
  bool QueryTimeout() override;
  void SetName(const std::string& AName) override { FName->SetValue(AName); }
  void Reset() override;
  void Delete() override { FDeleted.SetValue(true); }
  void Start() override;
  void Stop() override;

 private:
  void LogResetAfterTimeout();

  std::shared_ptr<IZQInterlockedValue<std::string>> FName;
  int32_t FTimeoutInMS;
  bool FDebugOnly;
  TZQInterlockedCardinal FLastResetTick;
  TZQInterlockedBoolean FStarted;
  TZQInterlockedBoolean FDeleted;
  TZQInterlockedCardinal FTimeoutLoggedForResetTick;
};

class TZQWatchdog final : public IZQDebugWatchdog {
 public:
  // Registers the item with WatchdogMonitor when one is installed.
  TZQWatchdog(bool ADebugOnly, int32_t ATimeoutInMS, const std::string& AWatchdogName, bool ACreateStarted);
  ~TZQWatchdog() override;

  void SetName(const std::string& AName) override { FWatchdogItem->SetName(AName); }
  void Reset() override { FWatchdogItem->Reset(); }
  void Start() override { FWatchdogItem->Start(); }
  void Stop() override { FWatchdogItem->Stop(); }

  const std::shared_ptr<IZQWatchdogItem>& Item() const { return FWatchdogItem; }

 private:
  std::shared_ptr<IZQWatchdogItem> FWatchdogItem;
};

// A watchdog that is not debug-only.
std::shared_ptr<IZQWatchdog> CreateWatchdog(int32_t ATimeoutInMS, const std::string& AWatchdogName,
                                            bool ACreateStarted);

// The list a monitor polls. What a monitor does with stopped and deleted
// items is its own business.
class TZQWatchdogMonitor {
 public:
  void Add(std::shared_ptr<IZQWatchdogItem> AItem);
  std::vector<std::shared_ptr<IZQWatchdogItem>> Items();

 private:
  std::mutex FLock;
  std::vector<std::shared_ptr<IZQWatchdogItem>> FItems;
};

// The monitor slot: empty unless a host installs a monitor at start-up.
extern std::shared_ptr<TZQWatchdogMonitor> WatchdogMonitor;
// Set by the first reported time-out; only that one reaches the hook.
extern std::atomic<bool> WatchdogTimeoutReported;

}  // namespace duzudora
