/*
 * Plays a scripted DXVA2 for tests: results come from the script, and the calls are logged as text
 * for later inspection. The runtime creates the manager and the service, and the service creates
 * processors; these objects share ownership of the runtime and report their creation and
 * destruction to it. The log and the captured arguments are guarded by FLock. The runtime must
 * itself be owned by a shared_ptr, because its creation methods use shared_from_this.
 */
#include "duzudora/platform/dxva2/dxva2_fake.h"

#include <algorithm>

namespace duzudora {

namespace {

using FakePtr = std::shared_ptr<FakeDXVA2Runtime>;

// Ties the object count to object lifetime. Copying is deleted because a copy would be freed
// without having been reported as made. FFake keeps the runtime alive until the last object is
// gone.
class Counted {
 public:
  explicit Counted(FakePtr aFake) : FFake(std::move(aFake)) { FFake->ObjectMade(); }
  ~Counted() { FFake->ObjectFreed(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  FakePtr FFake;
};

class FakeManager final : public IDirect3DDeviceManager9, Counted {
 public:
  using Counted::Counted;
  HRESULT ResetDevice(IDirect3DDevice9* device, uint32_t) override {
    FFake->Record("ResetDevice");
    // The device is noted even when the script makes the reset fail, so a test can see what was
    // passed.
    FFake->SetResetDevice(device);
    return FFake->GetScript().ResetDeviceResult;
  }
  HRESULT OpenDeviceHandle(HANDLE* handle) override {
    FFake->Record("OpenDeviceHandle");
    // Negative results are failures and give the invalid handle; other results, including non-zero
    // success codes, give the fixed handle 7.
    const HRESULT hr = FFake->GetScript().OpenHandleResult;
    *handle = hr < 0 ? INVALID_HANDLE_VALUE : 7;
    return hr;
  }
  HRESULT CloseDeviceHandle(HANDLE handle) override {
    // The handle is written into the log rather than checked, so a test can compare it with the
    // one that was opened.
    FFake->Record("CloseDeviceHandle(" + std::to_string(handle) + ")");
    return S_OK;
  }
};

class FakeProcessor final : public IDirectXVideoProcessor, Counted {
 public:
  using Counted::Counted;
  HRESULT GetProcAmpRange(uint32_t procAmpCap, DXVA2_ValueRange* range) override {
    FFake->Record("ProcAmpRange(" + std::to_string(procAmpCap) + ")");
    const auto& ranges = FFake->GetScript().ProcAmpRanges;
    // An exact key lookup: a combined mask does not match entries for its separate bits. On
    // failure the caller's range is left untouched.
    const auto it = ranges.find(procAmpCap);
    if (it == ranges.end()) return E_FAIL;
    *range = it->second;
    return S_OK;
  }
  HRESULT VideoProcessBlt(IDirect3DSurface9* renderTarget, const DXVA2_VideoProcessBltParams* params,
                          const DXVA2_VideoSample* samples, uint32_t numSamples, void*) override {
    FFake->Record("Blt");
    // Parameters and the first sample are copied because the caller's structures may be gone when
    // the test looks. With no samples, a default one stands in, so samples[0] is not read. Surface
    // pointers are stored as they are, without a reference being taken.
    FFake->RecordBlt({renderTarget, *params, numSamples ? samples[0] : DXVA2_VideoSample{}, numSamples});
    return FFake->GetScript().BltResult;
  }
};

class FakeService final : public IDirectXVideoProcessorService, Counted {
 public:
  using Counted::Counted;
  HRESULT GetVideoProcessorDeviceGuids(const DXVA2_VideoDesc* desc, std::vector<TGUID>* guids) override {
    FFake->Record("Guids");
    FFake->SetDesc(*desc);
    // The GUIDs follow the script's candidate order, and the list is filled even when GuidsResult
    // is a failure.
    guids->clear();
    for (const auto& c : FFake->GetScript().Candidates) guids->push_back(c.Guid);
    return FFake->GetScript().GuidsResult;
  }
  HRESULT GetVideoProcessorRenderTargets(const TGUID& guid, const DXVA2_VideoDesc*,
                                         std::vector<D3DFORMAT>* formats) override {
    // The formats are copied whatever the result, so a caller that ignores a failure code still
    // sees the scripted list.
    const auto& c = Find(guid, "RenderTargets");
    *formats = c.RenderTargets;
    return c.RenderTargetsResult;
  }
  HRESULT GetVideoProcessorCaps(const TGUID& guid, const DXVA2_VideoDesc*, D3DFORMAT,
                                DXVA2_VideoProcessorCaps* caps) override {
    const auto& c = Find(guid, "Caps");
    *caps = c.Caps;
    return c.CapsResult;
  }
  HRESULT GetFilterPropertyRange(const TGUID& guid, const DXVA2_VideoDesc*, D3DFORMAT, uint32_t setting,
                                 DXVA2_ValueRange* range) override {
    // The setting is added to the log entry: setting 7 on the first candidate reads
    // "FilterRange(0,7)".
    const auto& c = Find(guid, "FilterRange", "," + std::to_string(setting));
    if (c.FailingFilterSetting == int32_t(setting)) return E_FAIL;
    *range = DXVA2_ValueRange{};
    // Gives each setting a distinct default equal to its own number: setting 7 becomes 0x70000,
    // which is 7.0. This shows whether the caller mixed settings up.
    range->DefaultValue = DXVA2_Fixed32::FromLL(int32_t(setting) * 0x10000);
    return S_OK;
  }
  HRESULT CreateVideoProcessor(const TGUID& guid, const DXVA2_VideoDesc*, D3DFORMAT, uint32_t,
                               IDirectXVideoProcessorPtr* processor) override {
    const auto& c = Find(guid, "CreateProcessor");
    processor->reset();
    // CreateGivesNull lets the script report success while leaving the processor null, which
    // callers have to handle separately from a failure code.
    if (c.CreateResult >= 0 && !c.CreateGivesNull) *processor = std::make_shared<FakeProcessor>(FFake);
    return c.CreateResult;
  }

 private:
  // Looks up the scripted candidate for a GUID and logs the call with its index; the first match
  // wins if GUIDs repeat. With two candidates the second logs "Caps(1)", and an unknown GUID logs
  // "Caps(2)", the list's size.
  const FakeDXVA2Runtime::Candidate& Find(const TGUID& aGuid, const std::string& aName,
                                          const std::string& aExtra = "") {
    const auto& list = FFake->GetScript().Candidates;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.Guid == aGuid; });
    FFake->Record(aName + "(" + std::to_string(it - list.begin()) + aExtra + ")");
    // Static, because the function returns a reference that must outlive the call.
    static const FakeDXVA2Runtime::Candidate kNone = [] {
      FakeDXVA2Runtime::Candidate c;
      c.RenderTargetsResult = c.CapsResult = c.CreateResult = E_FAIL;
      return c;
    }();
    return it == list.end() ? kNone : *it;
  }
};

}  // namespace

HRESULT FakeDXVA2Runtime::CreateDirect3DDeviceManager9(uint32_t* resetToken,
                                                       IDirect3DDeviceManager9Ptr* manager) {
  // Logged first, so refused creations appear too. The token is written whether or not a manager
  // follows.
  Record("CreateManager");
  *resetToken = 0x1234;
  manager->reset();
  if (FScript.ManagerResult >= 0) *manager = std::make_shared<FakeManager>(shared_from_this());
  return FScript.ManagerResult;
}

HRESULT FakeDXVA2Runtime::CreateVideoProcessorService(IDirect3DDevice9*,
                                                      IDirectXVideoProcessorServicePtr* service) {
  Record("CreateService");
  // Cleared first, so a scripted failure leaves the caller with a null service.
  service->reset();
  if (FScript.ServiceResult >= 0) *service = std::make_shared<FakeService>(shared_from_this());
  return FScript.ServiceResult;
}

std::vector<std::string> FakeDXVA2Runtime::Calls() {
  // Returns a copy made under the lock, so a test can examine it while other threads go on
  // recording.
  std::lock_guard g(FLock);
  return FCalls;
}

std::vector<FakeDXVA2Runtime::Blt> FakeDXVA2Runtime::Blts() {
  std::lock_guard g(FLock);
  return FBlts;
}

int32_t FakeDXVA2Runtime::LiveObjects() { return FLive.load(); }

IDirect3DDevice9* FakeDXVA2Runtime::ResetDeviceArg() {
  // Yields the raw pointer from the latest ResetDevice call; no reference is held on the device.
  std::lock_guard g(FLock);
  return FResetDevice;
}

DXVA2_VideoDesc FakeDXVA2Runtime::LastDesc() {
  std::lock_guard g(FLock);
  return FDesc;
}

void FakeDXVA2Runtime::Record(std::string aCall) {
  std::lock_guard g(FLock);
  FCalls.push_back(std::move(aCall));
}

void FakeDXVA2Runtime::RecordBlt(const Blt& aBlt) {
  std::lock_guard g(FLock);
  FBlts.push_back(aBlt);
}

void FakeDXVA2Runtime::SetResetDevice(IDirect3DDevice9* aDevice) {
  std::lock_guard g(FLock);
  FResetDevice = aDevice;
}

void FakeDXVA2Runtime::SetDesc(const DXVA2_VideoDesc& aDesc) {
  // Overwrites the previous description, so LastDesc reflects the most recent GUID query only.
  std::lock_guard g(FLock);
  FDesc = aDesc;
}

}  // namespace duzudora
