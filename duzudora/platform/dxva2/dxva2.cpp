/*
 * Forwards the two DXVA2 creation calls to a replaceable process-wide runtime, after rejecting
 * null arguments. If none is installed, the first call puts in NoDXVA2, which clears the outputs
 * and refuses.
 */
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

std::mutex gDxva2Lock;
std::shared_ptr<DXVA2Runtime> gDxva2Runtime;

std::shared_ptr<DXVA2Runtime> Runtime() {
  // The lock covers only the lookup. The returned shared_ptr keeps the runtime alive through the
  // caller's call, even if another thread replaces it meanwhile.
  std::lock_guard g(gDxva2Lock);
  if (!gDxva2Runtime) gDxva2Runtime = std::make_shared<NoDXVA2>();
  return gDxva2Runtime;
}

}  // namespace

std::shared_ptr<DXVA2Runtime> SetDXVA2Runtime(std::shared_ptr<DXVA2Runtime> runtime) {
  std::lock_guard g(gDxva2Lock);
  // The old pointer moves out to the caller, so dropping its last reference does not run a
  // destructor under the lock. It is null if no runtime was set or used before.
  return std::exchange(gDxva2Runtime, std::move(runtime));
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
