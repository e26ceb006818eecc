#pragma once
// A scripted SADP library for tests: records every call, answers with the
// scripted results and reports devices on a thread of its own, as the real
// library does.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/platform/sadp/sadp.h"

namespace duzudora {

class FakeSADPLibrary final : public SADPLibrary {
 public:
  FakeSADPLibrary();
  ~FakeSADPLibrary() override;

  // Results of the next starts in order; once used up, starts succeed.
  void ScriptStarts(std::initializer_list<bool> aResults);
  void SetStopResult(bool aResult);
  void SetActivateResult(bool aResult);
  void SetModifyResult(bool aResult);
  // What GetLastError answers.
  void SetLastErrorCode(uint32_t aCode);

  // Calls in order, e.g. "Start_V30(0)", "Stop", "SetAutoRequestInterval(5)",
  // "ActivateDevice(<serial>,<password>)", "ModifyDeviceNetParam(<mac>,<password>)".
  std::vector<std::string> Calls();
  void ClearCalls();
  SADP_DEV_NET_PARAM LastNetParam();

  // Calls the callback and user data of the latest start (kept after a stop,
  // like a library still delivering) on the fake's thread; returns once the
  // callback has returned. False when no start ever gave a callback.
  bool Report(const SADP_DEVICE_INFO& aInfo);
  // The same for the 500 bytes a vendor library would hand over, taken the
  // way the bound vendor library's records are.
  bool ReportVendorRecord(const uint8_t* aRecord);

  bool Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData) override;
  bool Stop() override;
  bool SetAutoRequestInterval(uint32_t aInterval) override;
  bool ActivateDevice(const char* aSerialNo, const char* aPassword) override;
  bool ModifyDeviceNetParam(const char* aMAC, const char* aPassword,
                            const SADP_DEV_NET_PARAM* aParam) override;
  uint32_t GetLastError() override;

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<bool> starts_;
  bool stopResult_ = true, activateResult_ = true, modifyResult_ = true;
  uint32_t lastError_ = 0;
  std::vector<std::string> calls_;
  SADP_DEV_NET_PARAM lastParam_{};
  SADPDeviceFindCallback callback_ = nullptr;
  void* userData_ = nullptr;
  std::deque<std::function<void()>> work_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace duzudora
