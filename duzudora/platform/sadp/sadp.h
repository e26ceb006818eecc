#pragma once
// The Hikvision SADP library's six calls with its device and network-
// parameter records. The calls go to a replaceable library object: by
// default a vendor library bound at run time (libsadp.so beside the program,
// then on the library path, or the file named by SADP_LIBRARY); without one,
// SADP_Start_V30 fails and SADP_GetLastError gives SADP_LIBRARY_NOT_FOUND.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace duzudora {

// The library's device-information record, 500 bytes, with every field at
// the offset the library publishes (integers little-endian). The program
// reads only some of them; the others are named so that the ones it reads
// stay where the library puts them. Text fields are byte strings,
// NUL-terminated within their width only when shorter.
struct SADP_DEVICE_INFO {
  char szSeries[12];
  char szSerialNO[48];
  char szMAC[20];
  char szIPv4Address[16];
  char szIPv4SubnetMask[16];
  uint32_t dwDeviceType;
  uint32_t dwPort;
  uint32_t dwNumberOfEncoders;
  uint32_t dwNumberOfHardDisk;
  char szDeviceSoftwareVersion[48];
  char szDSPVersion[48];
  char szBootTime[48];
  int32_t iResult;
  char szDevDesc[24];
  char szOEMinfo[24];
  char szIPv4Gateway[16];
  char szIPv6Address[46];
  char szIPv6Gateway[46];
  uint8_t byIPv6MaskLen;
  uint8_t bySupport;
  uint8_t byDhcpEnabled;
  uint8_t byDeviceAbility;
  uint16_t wHttpPort;
  uint16_t wDigitalChannelNum;
  char szCmsIPv4[16];
  uint16_t wCmsPort;
  uint8_t byOEMCode;
  uint8_t byActivated;
  char szBaseDesc[24];
  uint8_t byFlags[16];
};

inline constexpr size_t kSADPVendorDeviceInfoSize = 500;

// Each field at its published offset and width, inside the record.
#define DUZ_SADP_FIELD_AT(field, offset, width)                      \
  static_assert(offsetof(SADP_DEVICE_INFO, field) == (offset) &&     \
                    sizeof(SADP_DEVICE_INFO::field) == (width) &&    \
                    (offset) + (width) <= kSADPVendorDeviceInfoSize, \
                #field " is not where the library puts it")
DUZ_SADP_FIELD_AT(szSeries, 0, 12);
DUZ_SADP_FIELD_AT(szSerialNO, 12, 48);
DUZ_SADP_FIELD_AT(szMAC, 60, 20);
DUZ_SADP_FIELD_AT(szIPv4Address, 80, 16);
DUZ_SADP_FIELD_AT(szIPv4SubnetMask, 96, 16);
DUZ_SADP_FIELD_AT(dwDeviceType, 112, 4);
DUZ_SADP_FIELD_AT(dwPort, 116, 4);
DUZ_SADP_FIELD_AT(dwNumberOfEncoders, 120, 4);
DUZ_SADP_FIELD_AT(dwNumberOfHardDisk, 124, 4);
DUZ_SADP_FIELD_AT(szDeviceSoftwareVersion, 128, 48);
DUZ_SADP_FIELD_AT(szDSPVersion, 176, 48);
DUZ_SADP_FIELD_AT(szBootTime, 224, 48);
DUZ_SADP_FIELD_AT(iResult, 272, 4);
DUZ_SADP_FIELD_AT(szDevDesc, 276, 24);
DUZ_SADP_FIELD_AT(szOEMinfo, 300, 24);
DUZ_SADP_FIELD_AT(szIPv4Gateway, 324, 16);
DUZ_SADP_FIELD_AT(szIPv6Address, 340, 46);
DUZ_SADP_FIELD_AT(szIPv6Gateway, 386, 46);
DUZ_SADP_FIELD_AT(byIPv6MaskLen, 432, 1);
DUZ_SADP_FIELD_AT(bySupport, 433, 1);
DUZ_SADP_FIELD_AT(byDhcpEnabled, 434, 1);
DUZ_SADP_FIELD_AT(byDeviceAbility, 435, 1);
DUZ_SADP_FIELD_AT(wHttpPort, 436, 2);
DUZ_SADP_FIELD_AT(wDigitalChannelNum, 438, 2);
DUZ_SADP_FIELD_AT(szCmsIPv4, 440, 16);
DUZ_SADP_FIELD_AT(wCmsPort, 456, 2);
DUZ_SADP_FIELD_AT(byOEMCode, 458, 1);
DUZ_SADP_FIELD_AT(byActivated, 459, 1);
DUZ_SADP_FIELD_AT(szBaseDesc, 460, 24);
DUZ_SADP_FIELD_AT(byFlags, 484, 16);
#undef DUZ_SADP_FIELD_AT
static_assert(sizeof(SADP_DEVICE_INFO) == kSADPVendorDeviceInfoSize);
// The record is copied as bytes: its integers are little-endian, as ours.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<SADP_DEVICE_INFO>);

// The record the vendor library hands over, as it lies in memory.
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
