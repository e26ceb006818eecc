/*
 * Builds the uniform device records from the two kinds of discovery result. Each derived
 * constructor reads its source through the getters once, passes the values to the common base and
 * then keeps the source pointer for GetDevice. The getters of the record therefore answer from
 * stored values and do not ask the source again.
 */
#include "duzudora/app/device_discovery.h"

namespace duzudora {

// The parameters come in a different order from the fields: the gateway is the sixth parameter but
// is stored after the description. Several neighbours are plain strings, so the compiler will not
// notice two swapped arguments.
TZQDiscoveredDevice::TZQDiscoveredDevice(TZQDiscoveredDeviceManufacturer AManufacturer,
                                         const TMACAddress& AMAC, bool ADHCPEnabled, std::string AIP,
                                         std::string AIPMask, std::string AGateway, int32_t ATCPPort,
                                         std::string AName, std::string ADescription,
                                         std::string AProductName, TZQDeviceActivationState AActivated)
    : FMAC(AMAC),
      FIP(std::move(AIP)),
      FIPMask(std::move(AIPMask)),
      FTCPPort(ATCPPort),
      FName(std::move(AName)),
      FDescription(std::move(ADescription)),
      FGateway(std::move(AGateway)),
      FDHCPEnabled(ADHCPEnabled),
      FProductName(std::move(AProductName)),
      FManufacturer(AManufacturer),
      FActivated(AActivated) {}

// Braced base initialisers run the source getters left to right, in the
// order of the constructor's parameters.
TZQDiscoveredTorvikDevice::TZQDiscoveredTorvikDevice(
    std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice> ADevice)
    : TZQDiscoveredDevice{TZQDiscoveredDeviceManufacturer::dmVeltrano,
                          ADevice->GetMAC(),
                          ADevice->GetDHCPEnabled(),
                          ADevice->GetIP(),
                          ADevice->GetIPMask(),
                          ADevice->GetGateway(),
                          ADevice->GetTCPPort(),
                          ADevice->GetName(),
                          ADevice->GetDescription(),
                          ADevice->GetProductName(),
                          TZQDeviceActivationState::daNotSupported},
      FDevice(std::move(ADevice)) {}

// ADevice must not be null, since the base initialiser calls its getters. The base is built before
// FDevice, so the pointer is moved away only after the last getter has run. The source's yes or no
// on activation becomes daActivated or daNotActivated; daNotSupported is left to the Torvik
// record.
TZQDiscoveredHikvisionDevice::TZQDiscoveredHikvisionDevice(
    std::shared_ptr<IZQHikvisionSDKDiscoveredDevice> ADevice)
    : TZQDiscoveredDevice{TZQDiscoveredDeviceManufacturer::dmHikvision,
                          ADevice->GetMAC(),
                          ADevice->GetDHCPEnabled(),
                          ADevice->GetIPv4Address(),
                          ADevice->GetIPv4SubnetMask(),
                          ADevice->GetIPv4Gateway(),
                          ADevice->GetPort(),
                          ADevice->GetSerialNo(),
                          std::string(),
                          ADevice->GetDevDesc(),
                          ADevice->GetActivated() ? TZQDeviceActivationState::daActivated
                                                  : TZQDeviceActivationState::daNotActivated},
      FDevice(std::move(ADevice)) {}

}  // namespace duzudora
