#include "duzudora/platform/sadp/sadp.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "duzudora/platform/shell/shell_execute.h"

namespace duzudora {

namespace {

// No library: every start fails with one named code.
class MissingSADPLibrary final : public SADPLibrary {
 public:
  bool Start_V30(SADPDeviceFindCallback, int32_t, void*) override { return false; }
  bool Stop() override { return false; }
  bool SetAutoRequestInterval(uint32_t) override { return false; }
  bool ActivateDevice(const char*, const char*) override { return false; }
  bool ModifyDeviceNetParam(const char*, const char*, const SADP_DEV_NET_PARAM*) override { return false; }
  uint32_t GetLastError() override { return SADP_LIBRARY_NOT_FOUND; }
};

// A vendor library bound with dlopen. Its callback hands over the vendor
// record, which is copied before our callback sees it.
class DlopenSADPLibrary final : public SADPLibrary {
 public:
  using VendorCallback = void (*)(const void* aRecord, void* aUserData);

  static std::shared_ptr<DlopenSADPLibrary> Open(const std::string& path) {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of libraries loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    // The object owns the handle from here on, so a failed Bind closes the library through the
    // destructor.
    auto lib = std::shared_ptr<DlopenSADPLibrary>(new DlopenSADPLibrary(handle));
    if (!lib->Bind()) return nullptr;
    return lib;
  }
  ~DlopenSADPLibrary() override { ::dlclose(handle_); }

  bool Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData) override {
    {
      // Stored before start_ runs, so that a device reported during the start already finds the
      // callback.
      std::lock_guard lock(Instance().mutex);
      Instance().callback = aCallback;
    }
    return start_(aCallback ? &Trampoline : nullptr, aInstallNPF, aUserData) != 0;
  }
  bool Stop() override { return stop_() != 0; }
  bool SetAutoRequestInterval(uint32_t aInterval) override { return interval_(aInterval) != 0; }
  bool ActivateDevice(const char* aSerialNo, const char* aPassword) override {
    return activate_(aSerialNo, aPassword) != 0;
  }
  bool ModifyDeviceNetParam(const char* aMAC, const char* aPassword,
                            const SADP_DEV_NET_PARAM* aParam) override {
    // aParam is dereferenced here and must not be null.
    return modify_(aMAC, aPassword, aParam->Bytes) != 0;
  }
  uint32_t GetLastError() override { return lastError_(); }

 private:
  // The vendor callback is a plain function and its user pointer belongs to the caller, so our
  // callback has to sit in static storage. It is shared by all instances: a later Start_V30
  // replaces it.
  struct Shared {
    std::mutex mutex;
    SADPDeviceFindCallback callback = nullptr;
  };
  static Shared& Instance() {
    static Shared shared;
    return shared;
  }
  static void Trampoline(const void* aRecord, void* aUserData) {
    if (aRecord == nullptr) return;
    SADPDeviceFindCallback callback;
    {
      std::lock_guard lock(Instance().mutex);
      // Copied out so that the callback runs unlocked and may call Start_V30 without deadlocking.
      callback = Instance().callback;
    }
    if (callback == nullptr) return;
    const SADP_DEVICE_INFO info = SADPDeviceInfoFromVendorRecord(static_cast<const uint8_t*>(aRecord));
    // info lives on this stack frame, so the callback must copy what it wants to keep.
    callback(&info, aUserData);
  }

  explicit DlopenSADPLibrary(void* handle) : handle_(handle) {}
  template <typename F>
  bool Sym(F& fn, const char* name) {
    fn = reinterpret_cast<F>(::dlsym(handle_, name));
    return fn != nullptr;
  }
  bool Bind() {
    // A library lacking any one of these symbols is refused as a whole, so the other methods can
    // call their pointers without a null check.
    return Sym(start_, "SADP_Start_V30") && Sym(stop_, "SADP_Stop") &&
           Sym(interval_, "SADP_SetAutoRequestInterval") && Sym(activate_, "SADP_ActivateDevice") &&
           Sym(modify_, "SADP_ModifyDeviceNetParam") && Sym(lastError_, "SADP_GetLastError");
  }

  void* handle_;
  int (*start_)(VendorCallback, int, void*) = nullptr;
  int (*stop_)() = nullptr;
  int (*interval_)(unsigned int) = nullptr;
  int (*activate_)(const char*, const char*) = nullptr;
  int (*modify_)(const char*, const char*, const void*) = nullptr;
  unsigned int (*lastError_)() = nullptr;
};

std::mutex g_sadpMutex;
std::shared_ptr<SADPLibrary> g_library;

std::shared_ptr<SADPLibrary> Current() {
  std::lock_guard lock(g_sadpMutex);
  if (!g_library) g_library = LoadSADPLibrary();
  // The returned share keeps the library loaded until the caller's call ends, even if another is
  // installed meanwhile.
  return g_library;
}

}  // namespace

SADP_DEVICE_INFO SADPDeviceInfoFromVendorRecord(const uint8_t* aRecord) {
  // Copied, not cast: the library's pointer need not be aligned for ours.
  SADP_DEVICE_INFO info;
  // Reads sizeof info bytes, so the record must be at least that long.
  std::memcpy(&info, aRecord, sizeof info);
  return info;
}

std::shared_ptr<SADPLibrary> LoadSADPLibrary() {
  std::shared_ptr<SADPLibrary> lib;
  // A non-empty variable replaces the search: if the library it names cannot be bound, the default
  // places are not tried.
  if (const char* named = std::getenv("SADP_LIBRARY"); named != nullptr && *named != '\0') {
    lib = DlopenSADPLibrary::Open(named);
  } else {
    const std::string folder = GetModuleFolder();
    // The file name is appended directly, so the folder text has to end with its separator. The
    // bare name below leaves the search to the system's loader.
    if (!folder.empty()) lib = DlopenSADPLibrary::Open(folder + "libsadp.so");
    if (!lib) lib = DlopenSADPLibrary::Open("libsadp.so");
  }
  if (!lib) lib = std::make_shared<MissingSADPLibrary>();
  return lib;
}

std::shared_ptr<SADPLibrary> SetSADPLibrary(std::shared_ptr<SADPLibrary> aLibrary) {
  std::lock_guard lock(g_sadpMutex);
  // Installing null makes the next SADP_ call load afresh. The result is null when no library had
  // been chosen yet.
  std::swap(g_library, aLibrary);
  return aLibrary;
}

bool SADP_Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData) {
  return Current()->Start_V30(aCallback, aInstallNPF, aUserData);
}
bool SADP_Stop() { return Current()->Stop(); }
bool SADP_SetAutoRequestInterval(uint32_t aInterval) { return Current()->SetAutoRequestInterval(aInterval); }
bool SADP_ActivateDevice(const char* aSerialNo, const char* aPassword) {
  return Current()->ActivateDevice(aSerialNo, aPassword);
}
bool SADP_ModifyDeviceNetParam(const char* aMAC, const char* aPassword, const SADP_DEV_NET_PARAM* aParam) {
  return Current()->ModifyDeviceNetParam(aMAC, aPassword, aParam);
}
// Looks the library up anew, so the code belongs to the failed call only if no other library was
// installed in between.
uint32_t SADP_GetLastError() { return Current()->GetLastError(); }

}  // namespace duzudora
