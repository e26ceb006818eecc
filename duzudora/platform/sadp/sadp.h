#pragma once
// The Hikvision SADP library's six calls with its device and network-
// parameter records. The calls go to a replaceable library object: by
// default a vendor library bound at run time (libsadp.so beside the program,
// then on the library path, or the file named by SADP_LIBRARY); without one,
// SADP_Start_V30 fails and SADP_GetLastError gives SADP_LIBRARY_NOT_FOUND.
#include <cstdint>
#include <memory>
#include <string>

namespace duzudora {

// The fields of the library's device-information record the program reads,
// with their widths. Text fields are byte strings, NUL-terminated within
// their width when shorter.
struct SADP_DEVICE_INFO {
  char szSerialNO[48];
  char szMAC[20];
  char szIPv4Address[16];
  char szIPv4SubnetMask[16];
  uint32_t dwPort;
  int32_t iResult;
  char szDevDesc[24];
  char szIPv4Gateway[16];
  char szIPv6Address[46];
  char szIPv6Gateway[46];
  uint8_t byIPv6MaskLen;
  uint8_t byDhcpEnabled;
  uint16_t wHttpPort;
  uint8_t byActivated;
};

// The vendor's device record is 500 bytes.
inline constexpr size_t kSADPVendorDeviceInfoSize = 500;
// Reads the fields from a vendor record, laid out in the order and widths
// above from offset 0 (integers little-endian).
SADP_DEVICE_INFO SADPDeviceInfoFromVendorRecord(const uint8_t* aRecord);

// The network-parameter record, 440 bytes, as SADP_ModifyDeviceNetParam takes it.
inline constexpr size_t kSADPNetParamSize = 440;
struct SADP_DEV_NET_PARAM {
  uint8_t Bytes[kSADPNetParamSize];
};

// Event codes of the device callback the program acts on.
inline constexpr int32_t SADP_ADD = 1;
inline constexpr int32_t SADP_UPDATE = 2;
inline constexpr int32_t SADP_DEC = 3;
inline constexpr int32_t SADP_RESTART = 4;

// Error codes with a meaning for the program.
inline constexpr uint32_t SADP_PASSWORD_ERROR = 2011;
inline constexpr uint32_t SADP_DEVICE_ALREADY_ACTIVATED = 2021;
// No SADP library could be loaded (the Win32 "module not found" code).
inline constexpr uint32_t SADP_LIBRARY_NOT_FOUND = 126;

using SADPDeviceFindCallback = void (*)(const SADP_DEVICE_INFO* aDeviceInfo, void* aUserData);

class SADPLibrary {
 public:
  virtual ~SADPLibrary() = default;
  // True on success: the callback is then called from the library's thread.
  virtual bool Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData) = 0;
  virtual bool Stop() = 0;
  virtual bool SetAutoRequestInterval(uint32_t aInterval) = 0;
  virtual bool ActivateDevice(const char* aSerialNo, const char* aPassword) = 0;
  virtual bool ModifyDeviceNetParam(const char* aMAC, const char* aPassword,
                                    const SADP_DEV_NET_PARAM* aParam) = 0;
  virtual uint32_t GetLastError() = 0;
};

// The library found as described above (a library that fails every start
// when none is found).
std::shared_ptr<SADPLibrary> LoadSADPLibrary();
// Replaces the library the calls go to (nullptr: LoadSADPLibrary on next
// use); returns the previous one.
std::shared_ptr<SADPLibrary> SetSADPLibrary(std::shared_ptr<SADPLibrary> aLibrary);

bool SADP_Start_V30(SADPDeviceFindCallback aCallback, int32_t aInstallNPF, void* aUserData);
bool SADP_Stop();
bool SADP_SetAutoRequestInterval(uint32_t aInterval);
bool SADP_ActivateDevice(const char* aSerialNo, const char* aPassword);
bool SADP_ModifyDeviceNetParam(const char* aMAC, const char* aPassword, const SADP_DEV_NET_PARAM* aParam);
uint32_t SADP_GetLastError();

}  // namespace duzudora
