#include "duzudora/app/torvik_sdk_discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

struct Fields {
  bool dhcp;
  std::string ip, mask, gateway;
  int32_t port;
  std::string name, description, product;
};

Fields Read(const IZQTorvikSDKDeviceDiscoveredDevice& d) {
  return {d.GetDHCPEnabled(), d.GetIP(), d.GetIPMask(), d.GetGateway(), d.GetTCPPort(),
          d.GetName(), d.GetDescription(), d.GetProductName()};
}

void ExpectFields(const Fields& got, const Fields& want, const char* what) {
  EXPECT_EQ(got.dhcp, want.dhcp) << what;
  EXPECT_EQ(got.ip, want.ip) << what;
  EXPECT_EQ(got.mask, want.mask) << what;
  EXPECT_EQ(got.gateway, want.gateway) << what;
  EXPECT_EQ(got.port, want.port) << what;
  EXPECT_EQ(got.name, want.name) << what;
  EXPECT_EQ(got.description, want.description) << what;
  EXPECT_EQ(got.product, want.product) << what;
}

TEST(TorvikDeviceMapping, ReplyDataTable) {
  duztest::TSimCameraConfig camera;
  camera.Name = "Kamera S\xC3\xBC" "d";  // "Kamera Süd"
  camera.DHCPEnabled = true;
  const Fields full{true, "10.20.30.40", "255.255.255.0", "10.20.30.1", 8080, "Kamera S\xC3\xBC" "d", "Simulated",
                    "VX-SIM"};
  const Fields defaults{false, "", "", "", 0, "", "", ""};

  struct Row {
    const char* what;
    std::function<void(IZQDataPtr&)> edit;  // applied to the camera's reply data
    Fields want;
  } rows[] = {
      {"every key", [](IZQDataPtr&) {}, full},
      {"no data at all", [](IZQDataPtr& d) { d = nullptr; }, defaults},
      {"empty data", [](IZQDataPtr& d) { d = CreateZQData(); }, defaults},
      {"no network settings",
       [](IZQDataPtr& d) { d->Remove("NetworkSettings"); },
       {false, "", "", "", 0, full.name, "Simulated", "VX-SIM"}},
      {"product name directly in Device",
       [](IZQDataPtr& d) {
         IZQDataPtr device = d->ReadZQData("Device");
         device->Remove("Device");
         device->WriteString("ProductName", "flat");
       },
       {true, "10.20.30.40", "255.255.255.0", "10.20.30.1", 8080, full.name, "Simulated", ""}},
      {"product name keeps its bytes, names become valid UTF-8",
       [](IZQDataPtr& d) {
         d->ReadZQData("Device")->ReadZQData("Device")->WriteString("ProductName", "\xFF\xFE");
         d->ReadZQData("Device")->WriteString("Name", "A\xFF" "B");
         d->ReadZQData("NetworkSettings")->ReadZQData("CurrentIPAddress")->WriteString("IP", "\xC3\xBC");
       },
       {true, "\xC3\xBC", "255.255.255.0", "10.20.30.1", 8080, "A\xEF\xBF\xBD" "B", "Simulated", "\xFF\xFE"}},
      {"sections of the wrong type",
       [](IZQDataPtr& d) {
         d->WriteString("Device", "not a container");
         d->WriteInteger("NetworkSettings", 5);
       },
       defaults},
      {"port of the wrong type",
       [](IZQDataPtr& d) { d->ReadZQData("NetworkSettings")->WriteString("TCPPort", "80"); },
       {true, "10.20.30.40", "255.255.255.0", "10.20.30.1", 0, full.name, "Simulated", "VX-SIM"}},
  };
  const TMACAddress mac{1, 2, 3, 4, 5, 6};
  for (auto& r : rows) {
    IZQDataPtr data = duztest::SimCameraReplyData(camera);
    r.edit(data);
    auto device = TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(mac, data);
    EXPECT_EQ(device->GetMAC(), mac) << r.what;
    ExpectFields(Read(*device), r.want, r.what);
  }
}

TEST(TorvikDeviceMapping, ReadingLeavesTheReplyUnchanged) {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("Other", 1);
  TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData({}, data);
  EXPECT_EQ(data->GetCount(), 1);
}

}  // namespace
}  // namespace duzudora
