/*
 * Finds devices on the local network by multicast and turns their replies into device records. A
 * call fetches the shared reader, registers a finder on it, sends the requests and then waits on
 * its own thread while pool workers feed replies to the finder. That order matters, since a reply
 * that comes before registration would be missed. FindDevices passes what it hears to a callback;
 * QueryDeviceIPAddress uses the finder variant that keeps the first match and wakes the caller.
 * Errors thrown during a call end in Failed, which turns them into a result code.
 */
#include "duzudora/app/torvik_sdk_discovery.h"

#include <cerrno>
#include <utility>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_log_line_gate.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

namespace {

// A byte string read as text: malformed UTF-8 becomes U+FFFD, as a decoder
// of the wire text would show it.
std::string ReadText(const IZQDataPtr& AData, const char* AName) {
  return Utf16ToUtf8(Utf8ToUtf16(AData->ReadString(AName, "")));
}

}  // namespace

TZQTorvikSDKDeviceDiscoveredDevice::TZQTorvikSDKDeviceDiscoveredDevice(
    const TMACAddress& AMAC, bool ADHCPEnabled, std::string AIP, std::string AIPMask, std::string AGateway,
    int32_t ATCPPort, std::string AName, std::string ADescription, std::string AProductName)
    : FMAC(AMAC),
      FDHCPEnabled(ADHCPEnabled),
      FIP(std::move(AIP)),
      FIPMask(std::move(AIPMask)),
      FGateway(std::move(AGateway)),
      FTCPPort(ATCPPort),
      FName(std::move(AName)),
      FDescription(std::move(ADescription)),
      FProductName(std::move(AProductName)) {}

std::shared_ptr<TZQTorvikSDKDeviceDiscoveredDevice> TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(
    const TMACAddress& AMAC, const IZQDataPtr& AData) {
  // A reply without data is read as an empty container, so the reads below fall back to their
  // defaults and never touch a null pointer.
  IZQDataPtr data = AData ? AData : CreateZQData();
  IZQDataPtr device = ReadReplyContainer(data, "Device");
  IZQDataPtr network = ReadReplyContainer(data, "NetworkSettings");
  IZQDataPtr address = ReadReplyContainer(network, "CurrentIPAddress");
  // The port and the DHCP flag sit directly in the network settings, while the three address
  // fields sit one container deeper.
  return std::make_shared<TZQTorvikSDKDeviceDiscoveredDevice>(
      AMAC, network->ReadBoolean("EnableDHCP", false), ReadText(address, "IP"), ReadText(address, "Subnet"),
      ReadText(address, "Gateway"), network->ReadInteger("TCPPort", 0), ReadText(device, "Name"),
      ReadText(device, "Description"), ReadReplyContainer(device, "Device")->ReadString("ProductName", ""));
}

// ---- TDeviceFinder ---------------------------------------------------------

TDeviceFinder::TDeviceFinder(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC, uint8_t ACommandCode,
                             TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnCallback, int32_t AUserData)
    : FReader(AUDPReader),
      FMAC(AMAC),
      FMACs(std::make_shared<TZQSortedObjectList<int64_t, TObject*>>(otNotOwner)),
      FCommandCode(ACommandCode),
      FCallback(std::move(OnCallback)),
      FUserData(AUserData) {}

std::unique_ptr<TDeviceFinder> TDeviceFinder::Create(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC,
                                                     uint8_t ACommandCode,
                                                     TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnCallback,
                                                     int32_t AUserData) {
  std::unique_ptr<TDeviceFinder> finder(
      new TDeviceFinder(AUDPReader, AMAC, ACommandCode, std::move(OnCallback), AUserData));
  // Registers only after the constructor has finished, because a pool worker may call HandleReply
  // at once. Registering in the base constructor would let a reply reach a derived finder whose
  // event and lock do not exist yet.
  finder->AfterConstruction();
  return finder;
}

TDeviceFinder::~TDeviceFinder() { Unregister(); }

void TDeviceFinder::AfterConstruction() {
  FReader->GetReader()->AddReadHandler(BindMethod<&TDeviceFinder::HandleReply>(this));
  FRegistered = true;
}

void TDeviceFinder::Unregister() {
  // A derived finder unregisters in its own destructor and the base destructor then calls this
  // again; the flag makes the second call do nothing, so the reader's usage count drops once.
  if (!FRegistered) return;
  FRegistered = false;
  FReader->GetReader()->RemoveReadHandler(BindMethod<&TDeviceFinder::HandleReply>(this));
}

void TDeviceFinder::HandleReply(TReplyUDP* AReplyUDP) {
  // Requests go out with command code 0, while the finders of both public calls are made with 1
  // and so ignore anything else.
  if (AReplyUDP->CommandCode != FCommandCode) return;
  if (!IsEmptyMACAddress(FMAC) && !SameMACAddress(AReplyUDP->MAC, FMAC)) return;
  const int64_t key = MACAddressToInt64(AReplyUDP->MAC);
  int32_t index = 0;
  // The request goes out in several bursts, so one device may answer repeatedly; a MAC already in
  // the list ends here.
  if (FMACs->Find(key, index)) return;
  // Past the bound a device is reported but not remembered: a listed device
  // still updates while invented MACs cannot grow the set.
  if (FMACs->GetCount() < kMaxDiscoveredDevices) {
    FMACs->AddObject(key, nullptr);
  } else if (!FFull) {
    FFull = true;
    TZQThreadLogLineGate ungated(nullptr);  // written whatever the reply lines' rate
    LogCallerMessageFmt("More than %d devices answered; later ones are not remembered in this pass",
                        {kMaxDiscoveredDevices});
  }
  auto device = TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(AReplyUDP->MAC, AReplyUDP->Data);
  if (!FCallback) return;
  try {
    FCallback(device, FUserData);
  } catch (...) {
    LogCurrentException();
  }
}

// ---- TDeviceFinderMAC ------------------------------------------------------

TDeviceFinderMAC::TDeviceFinderMAC(const IUDPReaderPtr& AUDPReader, const TMACAddress& AMAC,
                                   uint8_t ACommandCode)
    : TDeviceFinder(
          AUDPReader, AMAC, ACommandCode,
          [this](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice, int32_t) {
            // Captures this while the base is still being built, which works only because nothing
            // can call it before AfterConstruction.
            DeviceFound(ADevice);
          },
          0) {}

std::unique_ptr<TDeviceFinderMAC> TDeviceFinderMAC::Create(const IUDPReaderPtr& AUDPReader,
                                                           const TMACAddress& AMAC, uint8_t ACommandCode) {
  std::unique_ptr<TDeviceFinderMAC> finder(new TDeviceFinderMAC(AUDPReader, AMAC, ACommandCode));
  finder->AfterConstruction();
  return finder;
}

// The handler goes before the event it signals.
TDeviceFinderMAC::~TDeviceFinderMAC() { Unregister(); }

void TDeviceFinderMAC::DeviceFound(const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice) {
  {
    std::lock_guard lock(FDeviceLock);
    // The first answer wins; a later one changes nothing and does not signal again.
    if (FDevice) return;
    FDevice = ADevice;
  }
  // Signalled after the record is stored, so a caller that wakes from WaitFor finds Device
  // non-null.
  FEvent.Set();
}

// An answer that arrives before the wait begins is not lost, since the event stays set until a
// wait takes it.
bool TDeviceFinderMAC::WaitFor(uint32_t AMilliSec) { return FEvent.Wait(AMilliSec) == WAIT_OBJECT_0; }

std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> TDeviceFinderMAC::Device() {
  std::lock_guard lock(FDeviceLock);
  return FDevice;
}

// ---- TZQTorvikSDKDeviceDiscovery -------------------------------------------

TZQTorvikSDKDeviceDiscovery::TZQTorvikSDKDeviceDiscovery(ISocketStackPtr AStack)
    : FStack(AStack ? std::move(AStack) : GetSocketStack()) {
  try {
    GetUDPReader();
  } catch (const std::exception& E) {
    LogException(E);
  }
}

std::vector<std::string> TZQTorvikSDKDeviceDiscovery::GetLocalIPv4Addresses() {
  return FStack->LocalIPv4Addresses();
}

IUDPReaderPtr TZQTorvikSDKDeviceDiscovery::GetUDPReader() {
  FLock.Enter();
  try {
    const std::vector<std::string> current = GetLocalIPv4Addresses();
    // The address lists are compared in order, so the same addresses in another order also lead to
    // a new reader.
    if (!FUDPReader || FUDPReader->GetReader()->Failed() || FUDPReader->GetReader()->LocalIPs() != current) {
      IUDPReaderPtr previous = std::move(FUDPReader);
      FUDPReader.reset();
      if (previous) {
        // Stops the old reader before a new one binds. Another call may still hold it: the object
        // then lives on through that call's pointer, but its sending ends early and it receives no
        // more replies.
        previous->GetReader()->Stop();
        previous.reset();
      }
      FUDPReader = std::make_shared<TUDPReader>(current, FStack);
    }
    IUDPReaderPtr reader = FUDPReader;
    FLock.Leave();
    return reader;
  } catch (...) {
    // The lock is left by hand on both paths. If building the new reader threw, FUDPReader is
    // still null and the next call tries again.
    FLock.Leave();
    throw;
  }
}

void TZQTorvikSDKDeviceDiscovery::SendRequests(TUDPReader& AReader, const TMACAddress& AMAC) {
  std::vector<std::vector<uint8_t>> packets;
  // Packet i must carry the port of socket i, because Send pairs the two lists by index; the port
  // tells the device where to reply.
  for (const uint16_t port : AReader.BoundUDPPorts()) {
    if (port == 0) throw EZQTorvikSDKDeviceDiscoveryUDPPort("Invalid UDP port: 0");
    TRequestUDP request;
    request.MAC = AMAC;
    request.CommandCode = 0;
    request.ReplyIP = kDiscoveryReplyGroup;
    request.ReplyUDP = port;
    request.MessageID = 0;
    packets.push_back(request.SaveToBytes());
  }
  try {
    AReader.Send(packets);
  } catch (const ESocketError& E) {
    // The interface address went away under the socket.
    if (E.ErrorCode() == EADDRNOTAVAIL || E.ErrorCode() == ENODEV)
      throw EZQTorvikSDKDeviceDiscoveryLocalIP(E.Message());
    // Other socket errors keep their type and end up as dfrOtherError.
    throw;
  }
}

TZQTorvikSDKDeviceDiscoveryFindResult TZQTorvikSDKDeviceDiscovery::ResultOfError(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const EZQTorvikSDKDeviceDiscoveryUDPPort&) {
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrInvalidUDPPort;
  } catch (const EZQTorvikSDKDeviceDiscoveryLocalIP&) {
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrInvalidLocalIP;
  } catch (...) {
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrOtherError;
  }
}

// In a catch block: frees the finder, logs the error, gives its result code.
TZQTorvikSDKDeviceDiscoveryFindResult TZQTorvikSDKDeviceDiscovery::Failed(
    std::unique_ptr<TDeviceFinder>& AFinder) {
  // Holds the error for two rethrows, one below to log it and one in ResultOfError to sort it by
  // type.
  const std::exception_ptr error = std::current_exception();
  try {
    // Freed first so the handler is off the reader before the call returns; an error raised here
    // is logged and does not replace the original one.
    AFinder.reset();
  } catch (...) {
    LogCurrentException();
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& E) {
    LogException(E);
  } catch (...) {
    LogCurrentException();
  }
  return ResultOfError(error);
}

TZQTorvikSDKDeviceDiscoveryFindResult TZQTorvikSDKDeviceDiscovery::FindDevices(
    TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound, int32_t ADeviceFoundUserData) {
  std::unique_ptr<TDeviceFinder> finder;
  try {
    IUDPReaderPtr reader = GetUDPReader();
    // The all-zero MAC makes the finder accept replies from any device.
    finder = TDeviceFinder::Create(reader, TMACAddress{}, 1, std::move(OnDeviceFound), ADeviceFoundUserData);
    SendRequests(*reader->GetReader(), TMACAddress{});
    // Listening starts once sending is over, so the call lasts longer than ListenMs. With two
    // sockets it first spends eight send intervals and three burst pauses.
    Sleep(GetTorvikDiscoveryTimings().ListenMs);
    finder.reset();
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess;
  } catch (...) {
    return Failed(finder);
  }
}

TZQTorvikSDKDeviceDiscoveryFindResult TZQTorvikSDKDeviceDiscovery::QueryDeviceIPAddress(
    const TMACAddress& AMAC, std::string& AIP, std::string& AIPMask, int32_t& ATCPPort) {
  AIP.clear();
  AIPMask.clear();
  std::unique_ptr<TDeviceFinder> finder;
  try {
    IUDPReaderPtr reader = GetUDPReader();
    auto macFinder = TDeviceFinderMAC::Create(reader, AMAC, 1);
    TDeviceFinderMAC& query = *macFinder;
    // Ownership moves to the outer pointer so that Failed can free the finder after an error; the
    // reference keeps access to WaitFor and Device. It must not be used after the reset below.
    finder = std::move(macFinder);
    SendRequests(*reader->GetReader(), AMAC);
    auto result = TZQTorvikSDKDeviceDiscoveryFindResult::dfrDeviceNotFound;
    if (query.WaitFor(GetTorvikDiscoveryTimings().QueryWaitMs)) {
      const auto device = query.Device();
      AIP = device->GetIP();
      AIPMask = device->GetIPMask();
      ATCPPort = device->GetTCPPort();
      result = TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess;
    }
    finder.reset();
    return result;
  } catch (...) {
    return Failed(finder);
  }
}

std::shared_ptr<IZQTorvikSDKDeviceDiscovery> CreateZQTorvikSDKDeviceDiscovery() {
  return std::make_shared<TZQTorvikSDKDeviceDiscovery>();
}

}  // namespace duzudora
