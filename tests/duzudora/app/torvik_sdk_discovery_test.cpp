/*
 * Tests discovery in layers: reply data mapped to device fields, finders fed with replies by hand,
 * and whole find and query calls against a simulated camera on a fake socket stack. The later
 * tests cover how errors turn into result codes and when the UDP reader is replaced. The
 * TorvikDiscovery fixture sets the timings, two local addresses, the process-wide stack and a log
 * capture, and undoes the shared settings afterwards. Reports collects what a find callback
 * receives, under a lock, so a test can inspect it once the call is over.
 */
#include "duzudora/app/torvik_sdk_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/platform/net/fake_socket_stack.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

// The member order is the order of the braced rows in the mapping table, so a change here must be
// repeated there.
struct Fields {
  bool dhcp;
  std::string ip, mask, gateway;
  int32_t port;
  std::string name, description, product;
};

Fields Read(const IZQTorvikSDKDeviceDiscoveredDevice& d) {
  return {d.GetDHCPEnabled(), d.GetIP(),   d.GetIPMask(),      d.GetGateway(),
          d.GetTCPPort(),     d.GetName(), d.GetDescription(), d.GetProductName()};
}

// Non-fatal checks let one failing row show every field that differs; the label tells which row it
// was.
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
  // Without the split, "d" would be read as a third hex digit of the escape.
  camera.Name =
      "Kamera S\xC3\xBC"
      "d";  // "Kamera Süd"
  camera.DHCPEnabled = true;
  const Fields full{true,
                    "10.20.30.40",
                    "255.255.255.0",
                    "10.20.30.1",
                    8080,
                    "Kamera S\xC3\xBC"
                    "d",
                    "Simulated",
                    "VX-SIM"};
  // What each field falls back to when its key is missing or unreadable.
  const Fields defaults{false, "", "", "", 0, "", "", ""};

  struct Row {
    const char* what;
    // The pointer is passed by reference so that a row can replace the whole reply data, even with
    // null, as well as edit it.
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
         // The product name is looked up one level deeper, in Device inside Device. With that
         // inner container removed, the flat value is ignored and the result is empty.
         IZQDataPtr device = d->ReadZQData("Device");
         device->Remove("Device");
         device->WriteString("ProductName", "flat");
       },
       {true, "10.20.30.40", "255.255.255.0", "10.20.30.1", 8080, full.name, "Simulated", ""}},
      {"product name keeps its bytes, names become valid UTF-8",
       [](IZQDataPtr& d) {
         // The product name comes back byte for byte. In the device name, the invalid byte FF
         // turns into EF BF BD, the UTF-8 form of the replacement character.
         d->ReadZQData("Device")->ReadZQData("Device")->WriteString("ProductName", "\xFF\xFE");
         d->ReadZQData("Device")->WriteString("Name",
                                              "A\xFF"
                                              "B");
         d->ReadZQData("NetworkSettings")->ReadZQData("CurrentIPAddress")->WriteString("IP", "\xC3\xBC");
       },
       {true, "\xC3\xBC", "255.255.255.0", "10.20.30.1", 8080,
        "A\xEF\xBF\xBD"
        "B",
        "Simulated", "\xFF\xFE"}},
      {"sections of the wrong type",
       [](IZQDataPtr& d) {
         // A section that is not a container counts as absent, so all fields under it take their
         // defaults and nothing is raised.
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
    // Each row starts from fresh data, so an edit cannot leak into the next row.
    IZQDataPtr data = duztest::SimCameraReplyData(camera);
    r.edit(data);
    auto device = TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(mac, data);
    // The MAC comes from the argument and not from the data, so it survives even the row with null
    // data.
    EXPECT_EQ(device->GetMAC(), mac) << r.what;
    ExpectFields(Read(*device), r.want, r.what);
  }
}

TEST(TorvikDeviceMapping, ReadingLeavesTheReplyUnchanged) {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("Other", 1);
  TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData({}, data);
  // Looking up the missing sections must not create them; a lookup that did would push the count
  // above 1.
  EXPECT_EQ(data->GetCount(), 1);
}

// What a find callback was given.
class Reports {
 public:
  TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent Callback() {
    // The callback holds a plain pointer to this object, which must outlive whatever may still
    // call it.
    return [this](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& d, int32_t userData) {
      std::lock_guard lock(mutex_);
      devices_.push_back(d);
      userData_.push_back(userData);
    };
  }
  std::vector<std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>> Devices() {
    // The list is copied under the lock, so the caller can go through it while callbacks are still
    // possible.
    std::lock_guard lock(mutex_);
    return devices_;
  }
  std::vector<int32_t> UserData() {
    std::lock_guard lock(mutex_);
    return userData_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>> devices_;
  std::vector<int32_t> userData_;
};

class TorvikDiscovery : public ::testing::Test {
 protected:
  TorvikDiscovery() : previousTimings_(SetTorvikDiscoveryTimings({0, 0, 1500, 1500})) {
    // Two addresses give two sockets, which doubles the requests and replies counted in the tests.
    stack_->SetLocalIPv4Addresses({"10.0.0.1", "10.0.0.2"});
  }
  ~TorvikDiscovery() override { SetTorvikDiscoveryTimings(previousTimings_); }

  static std::vector<uint8_t> Packet(uint8_t aLastMACByte, uint8_t aCommand) {
    // The packet keeps the camera's default MAC except for its last byte, so that byte alone tells
    // devices apart here. Its data is empty, which is enough for tests about filtering.
    duztest::TSimCameraConfig camera;
    camera.MAC[5] = aLastMACByte;
    return MakeDiscoveryPacket(camera.MAC, aCommand, CreateZQData());
  }

  TZQTorvikDiscoveryTimings previousTimings_;
  // Declared before scoped_, which is initialised from it; members are destroyed in reverse, so
  // the scope ends while the stack is still held.
  std::shared_ptr<FakeSocketStack> stack_ = std::make_shared<FakeSocketStack>();
  TScopedSocketStack scoped_{stack_};
  TDebugOutputCapture log_;
};

TEST_F(TorvikDiscovery, AFinderReportsEachDeviceOnceAndOnlyAcceptedReplies) {
  // The reader has no local addresses: the finder needs one to attach to, but the replies are
  // handed to it directly.
  auto reader = std::make_shared<TUDPReader>(std::vector<std::string>{}, stack_);
  Reports reports;
  bool raise = true;
  auto finder = TDeviceFinder::Create(
      reader, {}, 1,
      [&](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& d, int32_t u) {
        reports.Callback()(d, u);
        // Raises on the first report only, after the device has been recorded. Device 1 is not
        // reported again later, so a failed callback still counts as its one report.
        if (std::exchange(raise, false)) throw EReplyUDPLoadPackage("callback failed");
      },
      7);
  struct Row {
    uint8_t mac, command;
  } rows[] = {{1, 1}, {1, 1}, {2, 0}, {2, 2}, {2, 255}, {2, 1}, {1, 1}};
  for (const auto& r : rows) {
    TReplyUDP reply(Packet(r.mac, r.command));
    finder->HandleReply(&reply);
  }
  const auto devices = reports.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->GetMAC()[5], 1);
  EXPECT_EQ(devices[1]->GetMAC()[5], 2);
  EXPECT_EQ(reports.UserData(), (std::vector<int32_t>{7, 7}));
  EXPECT_NE(log_.Take().find("callback failed"), std::string::npos) << "a raising callback is logged";
}

// Invented MACs fill a finder's memory only up to the bound: a device beyond
// it is still reported, with each reply, so a listed device keeps updating;
// one within it keeps its first reply. The bound is logged once.
TEST_F(TorvikDiscovery, AFinderRemembersAtMostTheBoundAndStillReportsDevicesPastIt) {
  auto reader = std::make_shared<TUDPReader>(std::vector<std::string>{}, stack_);
  std::vector<int64_t> reported;
  auto finder = TDeviceFinder::Create(
      reader, {}, 1,
      [&](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& d, int32_t) {
        reported.push_back(MACAddressToInt64(d->GetMAC()));
      },
      0);
  // One reply is reused with only its MAC rewritten, which avoids building a packet for each of
  // the many devices.
  TReplyUDP reply(Packet(0, 1));
  const int64_t first = MACAddressToInt64(reply.MAC);
  auto handle = [&](int64_t mac) {
    reply.MAC = Int64ToMACAddress(mac);
    finder->HandleReply(&reply);
  };
  // Fills the memory exactly to the bound, with first up to first + kMaxDiscoveredDevices - 1;
  // reaching the bound logs nothing yet.
  for (int64_t i = 0; i < kMaxDiscoveredDevices; ++i) handle(first + i);
  ASSERT_EQ(reported.size(), static_cast<size_t>(kMaxDiscoveredDevices));
  const std::string full = "More than 65536 devices answered";
  EXPECT_EQ(log_.Take().find(full), std::string::npos) << "not yet past the bound";
  reported.clear();
  const int64_t past = first + kMaxDiscoveredDevices;
  // first and first + 7 are remembered and stay silent. past is reported both times because it no
  // longer fits, and past + 1 once, which gives three reports.
  for (const int64_t mac : {past, first, past, first + 7, past + 1}) handle(mac);
  EXPECT_EQ(reported, (std::vector<int64_t>{past, past, past + 1}));
  const std::string text = log_.Take();
  EXPECT_NE(text.find(full), std::string::npos);
  // Equal first and last positions mean one occurrence; the check above rules out that both are
  // npos.
  EXPECT_EQ(text.find(full), text.rfind(full)) << "logged once";
}

TEST_F(TorvikDiscovery, AMACFinderKeepsTheFirstMatchingDevice) {
  auto reader = std::make_shared<TUDPReader>(std::vector<std::string>{}, stack_);
  duztest::TSimCameraConfig wanted;
  wanted.MAC[5] = 9;
  auto finder = TDeviceFinderMAC::Create(reader, wanted.MAC, 1);
  // One packet has an accepted command but the wrong MAC, the other the right MAC but a refused
  // command. Neither may complete the wait.
  for (const auto& bytes : {Packet(8, 1), Packet(9, 0)}) {
    TReplyUDP reply(bytes);
    finder->HandleReply(&reply);
  }
  EXPECT_FALSE(finder->WaitFor(0));
  // A full camera reply, so that the IP address can be checked as well as the match.
  TReplyUDP reply(duztest::SimCameraReply(wanted));
  finder->HandleReply(&reply);
  ASSERT_TRUE(finder->WaitFor(0));
  EXPECT_EQ(finder->Device()->GetIP(), wanted.IP);
}

TEST_F(TorvikDiscovery, FindDevicesReportsADeviceOncePerPassAcrossSocketsAndBursts) {
  duztest::LoopBackFakeStack(stack_);
  duztest::TSimCamera camera;
  ASSERT_TRUE(camera.Start());
  auto discovery = CreateZQTorvikSDKDeviceDiscovery();
  // The second pass must report the same device again: repeats are dropped within a pass, not over
  // the life of the discovery object.
  for (int pass = 0; pass < 2; ++pass) {
    Reports reports;
    EXPECT_EQ(discovery->FindDevices(reports.Callback(), 40 + pass),
              TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess);
    const auto devices = reports.Devices();
    ASSERT_EQ(devices.size(), 1u) << "pass " << pass;
    EXPECT_EQ(devices[0]->GetMAC(), camera.Config().MAC);
    EXPECT_EQ(devices[0]->GetIP(), camera.Config().IP);
    EXPECT_EQ(reports.UserData(), std::vector<int32_t>{40 + pass});
  }
  EXPECT_EQ(camera.RepliesSent(), 2 * 2 * 4) << "two passes, two sockets, four bursts";
  camera.Stop();
}

TEST_F(TorvikDiscovery, QueryDeviceIPAddressFoundAndNotFound) {
  duztest::LoopBackFakeStack(stack_);
  duztest::TSimCamera camera;
  ASSERT_TRUE(camera.Start());
  auto discovery = CreateZQTorvikSDKDeviceDiscovery();
  // The preset values show which outputs a call overwrites.
  std::string ip = "old", mask = "old";
  int32_t port = 1234;
  EXPECT_EQ(discovery->QueryDeviceIPAddress(camera.Config().MAC, ip, mask, port),
            TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess);
  EXPECT_EQ(ip, camera.Config().IP);
  EXPECT_EQ(mask, camera.Config().Subnet);
  EXPECT_EQ(port, camera.Config().TCPPort);

  // No separate undo is needed, as the destructor restores the timings saved before the fixture's
  // own.
  SetTorvikDiscoveryTimings({0, 0, 0, 100});
  ip = mask = "old";
  port = 1234;
  EXPECT_EQ(discovery->QueryDeviceIPAddress({1, 1, 1, 1, 1, 1}, ip, mask, port),
            TZQTorvikSDKDeviceDiscoveryFindResult::dfrDeviceNotFound);
  // A device that is not found clears the address and mask but leaves the port as the caller had
  // it.
  EXPECT_EQ(ip, "");
  EXPECT_EQ(mask, "");
  EXPECT_EQ(port, 1234);
  EXPECT_EQ(camera.RequestsSeen(), 8) << "the camera answers only its own MAC";
  camera.Stop();
}

TEST_F(TorvikDiscovery, RaisedErrorsBecomeResultCodes) {
  using R = TZQTorvikSDKDeviceDiscoveryFindResult;
  struct Row {
    // An exception_ptr can carry any thrown value, so the table also covers a plain int, which
    // maps to dfrOtherError.
    std::exception_ptr error;
    R result;
  } rows[] = {
      {std::make_exception_ptr(EZQTorvikSDKDeviceDiscoveryUDPPort("port")), R::dfrInvalidUDPPort},
      {std::make_exception_ptr(EZQTorvikSDKDeviceDiscoveryLocalIP("ip")), R::dfrInvalidLocalIP},
      {std::make_exception_ptr(ESocketError("other", EPERM)), R::dfrOtherError},
      {std::make_exception_ptr(42), R::dfrOtherError},
  };
  for (const auto& r : rows) EXPECT_EQ(TZQTorvikSDKDeviceDiscovery::ResultOfError(r.error), r.result);

  // Through a call: a local address gone while sending, then another send error.
  struct CallRow {
    int32_t errorCode;
    R result;
  } calls[] = {{EADDRNOTAVAIL, R::dfrInvalidLocalIP}, {EPERM, R::dfrOtherError}};
  for (const auto& c : calls) {
    // A fresh stack for each row keeps one row's scripted failure out of the next.
    auto stack = std::make_shared<FakeSocketStack>();
    stack->SetLocalIPv4Addresses({"10.0.0.1"});
    // The failure has to hit both calls below, since the find and the query are each expected to
    // return the row's code instead of raising.
    stack->ScriptFailure("10.0.0.1", "SendTo", c.errorCode);
    TZQTorvikSDKDeviceDiscovery discovery(stack);
    Reports reports;
    // Drops earlier output, so that the "Error in" text looked for below comes from this row.
    log_.Take();
    EXPECT_EQ(discovery.FindDevices(reports.Callback(), 0), c.result);
    std::string ip, mask;
    int32_t port = 0;
    EXPECT_EQ(discovery.QueryDeviceIPAddress({1, 2, 3, 4, 5, 6}, ip, mask, port), c.result);
    EXPECT_NE(log_.Take().find("Error in"), std::string::npos);
  }
}

TEST_F(TorvikDiscovery, TheReaderIsRenewedWhenAddressesChangeOrItFailed) {
  TZQTorvikSDKDeviceDiscovery discovery(stack_);
  IUDPReaderPtr first = discovery.GetUDPReader();
  EXPECT_EQ(discovery.GetUDPReader(), first) << "nothing changed";
  EXPECT_EQ(first->GetReader()->LocalIPs(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));

  stack_->SetLocalIPv4Addresses({"10.0.0.2", "10.0.0.1"});
  IUDPReaderPtr second = discovery.GetUDPReader();
  // The address lists are compared in order, so a mere swap is enough to replace the reader.
  EXPECT_NE(second, first) << "same addresses in another order";
  // The test's own reference keeps the old reader alive for this look; its thread had ended by the
  // time the new one was returned.
  EXPECT_TRUE(first->GetReader()->Thread().Finished()) << "the old reader was stopped";
  const auto calls = stack_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Close(50000)"), calls.end());

  Reports reports;
  auto finder = TDeviceFinder::Create(second, {}, 1, reports.Callback(), 0);  // the thread listens
  stack_->FailNextSelect("select broke");
  // The failure happens on the reader's thread, so the test polls for it, with a limit that turns
  // a missing failure into a failed check instead of a hang.
  for (int i = 0; i < 20000 && !second->GetReader()->Failed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(second->GetReader()->Failed());
  finder.reset();
  // The addresses have not changed since the second reader, so only its failure can cause this
  // renewal.
  IUDPReaderPtr third = discovery.GetUDPReader();
  EXPECT_NE(third, second);
  EXPECT_FALSE(third->GetReader()->Failed());
}

}  // namespace
}  // namespace duzudora
