#pragma once
// The own multicast discovery: one discovery pass sends find requests
// through every local IPv4 interface and reports each answering device once;
// the record of an answering device and its mapping from a reply's data; the
// read handlers (finders) of one call.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/app/torvik_sdk_intf.h"
#include "duzudora/app/udp_reader.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sorted_list.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/net/socket_stack.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

// Errors of the UDP port and of the local address; FindDevices and
// QueryDeviceIPAddress return dfrInvalidUDPPort and dfrInvalidLocalIP for
// them.
DUZ_DECLARE_EXCEPTION(EZQTorvikSDKDeviceDiscoveryUDPPort, Exception);
DUZ_DECLARE_EXCEPTION(EZQTorvikSDKDeviceDiscoveryLocalIP, Exception);

// One answering device; immutable once built.
class TZQTorvikSDKDeviceDiscoveredDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  TZQTorvikSDKDeviceDiscoveredDevice(const TMACAddress& AMAC, bool ADHCPEnabled, std::string AIP,
                                     std::string AIPMask, std::string AGateway, int32_t ATCPPort,
                                     std::string AName, std::string ADescription, std::string AProductName);

  // The device a reply describes: the MAC from the packet header, the rest
  // from the reply's "Data" container. Missing keys and containers give the
  // defaults (empty, False, 0). Names and addresses are made valid UTF-8;
  // the product name ("Device"/"Device"/"ProductName", one level below the
  // name) keeps its bytes.
  static std::shared_ptr<TZQTorvikSDKDeviceDiscoveredDevice> CreateFromReplyData(const TMACAddress& AMAC,
                                                                                 const IZQDataPtr& AData);

  TMACAddress GetMAC() const override { return FMAC; }
  bool GetDHCPEnabled() const override { return FDHCPEnabled; }
  std::string GetIP() const override { return FIP; }
  std::string GetIPMask() const override { return FIPMask; }
  std::string GetGateway() const override { return FGateway; }
  int32_t GetTCPPort() const override { return FTCPPort; }
  std::string GetName() const override { return FName; }
  std::string GetDescription() const override { return FDescription; }
  std::string GetProductName() const override { return FProductName; }

 private:
  TMACAddress FMAC;
  bool FDHCPEnabled;
  std::string FIP;
  std::string FIPMask;
  std::string FGateway;
  int32_t FTCPPort;
  std::string FName;
  std::string FDescription;
  std::string FProductName;
};

// The read handler of one call: reports each device whose reply carries the
// command code (and, unless the MAC looked for is all zero, that MAC) once.
// It remembers at most kMaxDiscoveredDevices; a device beyond them is
// reported with each of its replies. Registered from Create until
// destruction.
class TDeviceFinder {
 public:
  static std::unique_ptr<TDeviceFinder> Create(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC,
                                               uint8_t ACommandCode,
                                               TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnCallback,
                                               int32_t AUserData);
  virtual ~TDeviceFinder();
  TDeviceFinder(const TDeviceFinder&) = delete;
  TDeviceFinder& operator=(const TDeviceFinder&) = delete;

  // The handler; runs on pool workers, one call at a time (the reader's
  // dispatch lock). A raising callback is logged.
  void HandleReply(TReplyUDP* AReplyUDP);

 protected:
  TDeviceFinder(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC, uint8_t ACommandCode,
                TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnCallback, int32_t AUserData);
  // Registration once the object is whole; undone before any part goes.
  void AfterConstruction();
  void Unregister();

 private:
  IUDPReaderPtr FReader;
  TMACAddress FMAC;
  std::shared_ptr<TZQSortedObjectList<int64_t, TObject*>> FMACs;  // keys only
  uint8_t FCommandCode;
  TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent FCallback;
  int32_t FUserData;
  bool FRegistered = false;
  bool FFull = false;  // the bound was reached and logged
};

// The finder of QueryDeviceIPAddress: keeps the first device found.
class TDeviceFinderMAC final : public TDeviceFinder {
 public:
  static std::unique_ptr<TDeviceFinderMAC> Create(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC,
                                                  uint8_t ACommandCode);
  ~TDeviceFinderMAC() override;

  // True when a matching device was reported within AMilliSec.
  bool WaitFor(uint32_t AMilliSec);
  std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> Device();

 private:
  TDeviceFinderMAC(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC, uint8_t ACommandCode);
  void DeviceFound(const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice);

  WinEvent FEvent{false, false};
  std::mutex FDeviceLock;
  std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> FDevice;
};

class TZQTorvikSDKDeviceDiscovery final : public IZQTorvikSDKDeviceDiscovery {
 public:
  // Opens the sockets at once (a failure is logged; the next call tries
  // again). AStack null: the stack in use.
  explicit TZQTorvikSDKDeviceDiscovery(ISocketStackPtr AStack = nullptr);

  TZQTorvikSDKDeviceDiscoveryFindResult FindDevices(
      TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound, int32_t ADeviceFoundUserData) override;
  TZQTorvikSDKDeviceDiscoveryFindResult QueryDeviceIPAddress(const TMACAddress& AMAC, std::string& AIP,
                                                             std::string& AIPMask,
                                                             int32_t& ATCPPort) override;

  // The current reader: kept while it has not failed and the local
  // addresses are those it was made for; otherwise stopped and replaced.
  IUDPReaderPtr GetUDPReader();
  std::vector<std::string> GetLocalIPv4Addresses();

  // The result code of an error raised during a call.
  static TZQTorvikSDKDeviceDiscoveryFindResult ResultOfError(std::exception_ptr AError);

 private:
  // One find request per socket, naming its port; then the four bursts.
  void SendRequests(TUDPReader& AReader, const TMACAddress& AMAC);
  TZQTorvikSDKDeviceDiscoveryFindResult Failed(std::unique_ptr<TDeviceFinder>& AFinder);

  ISocketStackPtr FStack;
  TCriticalSection FLock;
  IUDPReaderPtr FUDPReader;  // guarded by FLock
};

std::shared_ptr<IZQTorvikSDKDeviceDiscovery> CreateZQTorvikSDKDeviceDiscovery();

}  // namespace duzudora
