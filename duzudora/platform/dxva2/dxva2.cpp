#include "duzudora/platform/dxva2/dxva2.h"

#include <mutex>
#include <utility>

namespace duzudora {

namespace {

class NoDXVA2 final : public DXVA2Runtime {
 public:
  HRESULT CreateDirect3DDeviceManager9(uint32_t* resetToken, IDirect3DDeviceManager9Ptr* manager) override {
    if (resetToken) *resetToken = 0;
    if (manager) manager->reset();
    return E_NOINTERFACE;
  }
  HRESULT CreateVideoProcessorService(IDirect3DDevice9*, IDirectXVideoProcessorServicePtr* service) override {
    if (service) service->reset();
    return E_NOINTERFACE;
  }
};

std::mutex gLock;
std::shared_ptr<DXVA2Runtime> gRuntime;

std::shared_ptr<DXVA2Runtime> Runtime() {
  std::lock_guard g(gLock);
  if (!gRuntime) gRuntime = std::make_shared<NoDXVA2>();
  return gRuntime;
}

}  // namespace

std::shared_ptr<DXVA2Runtime> SetDXVA2Runtime(std::shared_ptr<DXVA2Runtime> runtime) {
  std::lock_guard g(gLock);
  return std::exchange(gRuntime, std::move(runtime));
}

HRESULT DXVA2CreateDirect3DDeviceManager9(uint32_t* resetToken, IDirect3DDeviceManager9Ptr* manager) {
  if (!resetToken || !manager) return E_INVALIDARG;
  return Runtime()->CreateDirect3DDeviceManager9(resetToken, manager);
}

HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, IDirectXVideoProcessorServicePtr* service) {
  if (!device || !service) return E_INVALIDARG;
  return Runtime()->CreateVideoProcessorService(device, service);
}

}  // namespace duzudora
