/*
 * Stands in for a SADP library in memory: the library calls append to a log and answer from preset
 * values, while device reports pass through a job queue to one worker thread that runs the
 * callback. One mutex guards all shared state, and the worker releases it while a job runs. A
 * report needs an earlier successful start that gave a callback, since that start supplies the
 * pointer and user data.
 */
#include "duzudora/platform/sadp/sadp_fake.h"

#include <future>

namespace duzudora {

// thread_ is the last member declared, so the mutex, queue and flags already exist when Run starts
// using them.
FakeSADPLibrary::FakeSADPLibrary() : thread_([this] { Run(); }) {}

FakeSADPLibrary::~FakeSADPLibrary() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void FakeSADPLibrary::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return quit_ || !work_.empty(); });
    // Quitting takes effect only when the queue is empty, so jobs queued before destruction still
    // run.
    if (work_.empty()) return;
    auto job = std::move(work_.front());
    work_.pop_front();
    // The mutex is not recursive: a callback that calls the library, say Stop, would block if it
    // were still held here.
    lock.unlock();
    job();
    lock.lock();
  }
}

void FakeSADPLibrary::ScriptStarts(std::initializer_list<bool> aResults) {
  std::lock_guard lock(mutex_);
  starts_.assign(aResults.begin(), aResults.end());
}
void FakeSADPLibrary::SetStopResult(bool aResult) {
  std::lock_guard lock(mutex_);
  stopResult_ = aResult;
}
void FakeSADPLibrary::SetActivateResult(bool aResult) {
  std::lock_guard lock(mutex_);
  activateResult_ = aResult;
}
void FakeSADPLibrary::SetModifyResult(bool aResult) {
  std::lock_guard lock(mutex_);
  modifyResult_ = aResult;
}
void FakeSADPLibrary::SetLastErrorCode(uint32_t aCode) {
  std::lock_guard lock(mutex_);
  lastError_ = aCode;
}

std::vector<std::string> FakeSADPLibrary::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeSADPLibrary::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
SADP_DEV_NET_PARAM FakeSADPLibrary::LastNetParam() {
  std::lock_guard lock(mutex_);
  return lastParam_;
}

bool FakeSADPLibrary::Report(const SADP_DEVICE_INFO& aInfo) {
  std::promise<void> done;
  {
    std::lock_guard lock(mutex_);
    // Without a callback nothing is queued, so the worker never calls a null pointer.
    if (callback_ == nullptr) return false;
    // Callback, user data and record are copied, so a later start does not redirect this report.
    // done is captured by reference because this call waits for it below.
    work_.push_back([cb = callback_, user = userData_, info = aInfo, &done] {
      cb(&info, user);
      done.set_value();
    });
  }
  cv_.notify_all();
  // The wait comes after the lock is released, as the worker needs it to fetch the job. Calling
  // Report from inside the callback would wait on the very thread that must finish.
  done.get_future().wait();
  return true;
}

bool FakeSADPLibrary::ReportVendorRecord(const uint8_t* aRecord) {
  return Report(SADPDeviceInfoFromVendorRecord(aRecord));
}

bool FakeSADPLibrary::Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData) {
  std::lock_guard lock(mutex_);
  calls_.push_back("Start_V30(" + std::to_string(aInstallNPF) + ")");
  bool ok = true;
  if (!starts_.empty()) {
    ok = starts_.front();
    starts_.pop_front();
  }
  // A failed start, or one with a null callback, leaves the earlier callback in place.
  if (ok && aCallback != nullptr) {
    callback_ = aCallback;
    userData_ = aUserData;
  }
  return ok;
}

bool FakeSADPLibrary::Stop() {
  std::lock_guard lock(mutex_);
  calls_.push_back("Stop");
  return stopResult_;
}

bool FakeSADPLibrary::SetAutoRequestInterval(uint32_t aInterval) {
  std::lock_guard lock(mutex_);
  calls_.push_back("SetAutoRequestInterval(" + std::to_string(aInterval) + ")");
  return true;
}

bool FakeSADPLibrary::ActivateDevice(const char* aSerialNo, const char* aPassword) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::string("ActivateDevice(") + aSerialNo + "," + aPassword + ")");
  return activateResult_;
}

bool FakeSADPLibrary::ModifyDeviceNetParam(const char* aMAC, const char* aPassword,
                                           const SADP_DEV_NET_PARAM* aParam) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::string("ModifyDeviceNetParam(") + aMAC + "," + aPassword + ")");
  // The record is kept even when the scripted result is a failure; a null one leaves the previous
  // record.
  if (aParam) lastParam_ = *aParam;
  return modifyResult_;
}

uint32_t FakeSADPLibrary::GetLastError() {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace duzudora
