#pragma once
// A scripted DXVA2 for tests: a device manager whose steps can fail, and a
// video-processor service whose candidates, caps, ranges and blits follow a
// script; every call is recorded.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/platform/dxva2/dxva2.h"

namespace duzudora {

class FakeDXVA2Runtime final : public DXVA2Runtime, public std::enable_shared_from_this<FakeDXVA2Runtime> {
 public:
  struct Candidate {
    TGUID Guid{};
    HRESULT RenderTargetsResult = S_OK;
    std::vector<D3DFORMAT> RenderTargets{D3DFMT_X8R8G8B8};
    HRESULT CapsResult = S_OK;
    DXVA2_VideoProcessorCaps Caps{};
    int32_t FailingFilterSetting = 0;  // 1..12: that range query fails
    HRESULT CreateResult = S_OK;
    bool CreateGivesNull = false;
  };
  struct Script {
    HRESULT ManagerResult = S_OK;
    HRESULT ResetDeviceResult = S_OK;
    HRESULT OpenHandleResult = S_OK;
    HRESULT ServiceResult = S_OK;
    HRESULT GuidsResult = S_OK;
    std::vector<Candidate> Candidates{};
    // Filter range answered for setting s: default s * 0x10000.
    // ProcAmp ranges by cap bit; a missing one fails.
    std::map<uint32_t, DXVA2_ValueRange> ProcAmpRanges{};
    HRESULT BltResult = S_OK;
  };
  struct Blt {
    IDirect3DSurface9* Target = nullptr;
    DXVA2_VideoProcessBltParams Params;
    DXVA2_VideoSample Sample;
    uint32_t NumSamples = 0;
  };

  explicit FakeDXVA2Runtime(Script aScript) : FScript(std::move(aScript)) {}

  HRESULT CreateDirect3DDeviceManager9(uint32_t* resetToken, IDirect3DDeviceManager9Ptr* manager) override;
  HRESULT CreateVideoProcessorService(IDirect3DDevice9* device,
                                      IDirectXVideoProcessorServicePtr* service) override;

  // "CreateManager", "ResetDevice", "OpenDeviceHandle", "CloseDeviceHandle(7)",
  // "CreateService", "Guids", "RenderTargets(n)", "Caps(n)", "FilterRange(n,s)",
  // "CreateProcessor(n)", "ProcAmpRange(c)", "Blt" (n: candidate index).
  std::vector<std::string> Calls();
  std::vector<Blt> Blts();
  // Managers, services and processors made and not yet freed.
  int32_t LiveObjects();
  // The device the last ResetDevice got.
  IDirect3DDevice9* ResetDeviceArg();
  // The last video description the service saw.
  DXVA2_VideoDesc LastDesc();

  const Script& GetScript() const { return FScript; }
  void Record(std::string aCall);
  void RecordBlt(const Blt& aBlt);
  void SetResetDevice(IDirect3DDevice9* aDevice);
  void SetDesc(const DXVA2_VideoDesc& aDesc);
  void ObjectMade() { ++FLive; }
  void ObjectFreed() { --FLive; }

 private:
  Script FScript;
  std::mutex FLock;
  std::vector<std::string> FCalls;
  std::vector<Blt> FBlts;
  std::atomic<int32_t> FLive{0};
  IDirect3DDevice9* FResetDevice = nullptr;
  DXVA2_VideoDesc FDesc;
};

}  // namespace duzudora
