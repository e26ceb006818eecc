// Datagrams through the discovery transport as the network hands them over:
// the fake socket stack delivers them to a UDP reader, its reader thread
// queues them, pool workers parse them and a device finder handles them.
//
// Input: one mode byte, then datagrams, each a 16-bit little-endian length
// and that many bytes (a short last one takes what is left). Mode bit 0: the
// finder of one MAC (that of the first datagram) instead of every device;
// bit 1: each datagram gets the magic and its checksum, so the payload
// reader is reached.
//
// Every device reported must come from a datagram of the input that parses
// with the finder's command code (and MAC), carry that datagram's fields,
// and no MAC may be reported twice by one finder.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/udp_reader.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/platform/crypto/cryvane2.h"
#include "duzudora/platform/net/fake_socket_stack.h"

using namespace duzudora;

namespace {

constexpr size_t kMaxDatagrams = 64;
constexpr uint8_t kEndCommand = 0xEE;  // the closing datagram, handled by no finder

struct TRun {
  std::mutex Lock;
  std::condition_variable Ended;
  bool EndSeen = false;
  std::vector<std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>> Reported;

  void OnRead(TReplyUDP* AReply) {
    if (AReply->CommandCode != kEndCommand) return;
    std::lock_guard lock(Lock);
    EndSeen = true;
    Ended.notify_all();
  }
};

struct THarness {
  std::shared_ptr<FakeSocketStack> Stack = std::make_shared<FakeSocketStack>();
  std::shared_ptr<TUDPReader> Reader;
  uint16_t Port = 0;
  std::vector<uint8_t> End;

  THarness() {
    Stack->SetLocalIPv4Addresses({"10.0.0.1"});
    Reader = std::make_shared<TUDPReader>(std::vector<std::string>{"10.0.0.1"}, Stack);
    if (Reader->BoundUDPPorts().size() != 1) std::abort();
    Port = Reader->BoundUDPPorts()[0];
    End = MakeDiscoveryPacket(TMACAddress{}, kEndCommand, CreateZQData());
  }
};

THarness& Harness() {
  static THarness* harness = new THarness();  // lives to the process's end
  return *harness;
}

void Repair(std::vector<uint8_t>& aBytes) {
  if (aBytes.size() < 16) return;
  aBytes[0] = 'V';
  aBytes[1] = 'D';
  aBytes[2] = 'P';
  aBytes[3] = '2';
  const uint32_t crc = Adler32(aBytes.data() + 8, static_cast<int32_t>(aBytes.size() - 8));
  for (int i = 0; i < 4; ++i) aBytes[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

struct TFields {
  bool DHCP;
  std::string IP, Mask, Gateway, Name, Description, Product;
  int32_t Port;
  bool operator==(const TFields&) const = default;
};

TFields FieldsOf(const IZQTorvikSDKDeviceDiscoveredDevice& aDevice) {
  return {aDevice.GetDHCPEnabled(), aDevice.GetIP(),          aDevice.GetIPMask(),      aDevice.GetGateway(),
          aDevice.GetName(),        aDevice.GetDescription(), aDevice.GetProductName(), aDevice.GetTCPPort()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t mode = data[0];
  std::vector<std::vector<uint8_t>> datagrams;
  for (size_t at = 1; at < size && datagrams.size() < kMaxDatagrams;) {
    size_t length = data[at];
    if (at + 1 < size) length |= size_t{data[at + 1]} << 8;
    at = std::min(at + 2, size);
    length = std::min(length, size - at);
    datagrams.emplace_back(data + at, data + at + length);
    if (mode & 2) Repair(datagrams.back());
    at += length;
  }

  // What the finder may report: the fields of each datagram that parses,
  // by MAC.
  TMACAddress wanted{};
  if ((mode & 1) && !datagrams.empty() && datagrams[0].size() >= 14)
    std::copy(datagrams[0].begin() + 8, datagrams[0].begin() + 14, wanted.begin());
  std::multimap<int64_t, TFields> allowed;
  for (const auto& bytes : datagrams) {
    try {
      TReplyUDP reply(bytes);
      if (reply.CommandCode != 1) continue;
      if (!IsEmptyMACAddress(wanted) && reply.MAC != wanted) continue;
      allowed.emplace(
          MACAddressToInt64(reply.MAC),
          FieldsOf(*TZQTorvikSDKDeviceDiscoveredDevice::CreateFromReplyData(reply.MAC, reply.Data)));
    } catch (const EReplyUDPLoadPackage&) {
    } catch (const EZQDataException&) {
    }
  }

  THarness& h = Harness();
  TRun run;
  h.Reader->AddReadHandler(BindMethod<&TRun::OnRead>(&run));
  {
    auto record = [&run](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& aDevice, int32_t) {
      std::lock_guard lock(run.Lock);
      run.Reported.push_back(aDevice);
    };
    std::unique_ptr<TDeviceFinder> finder;
    std::unique_ptr<TDeviceFinderMAC> macFinder;
    if (IsEmptyMACAddress(wanted))
      finder = TDeviceFinder::Create(h.Reader, {}, 1, record, 0);
    else
      macFinder = TDeviceFinderMAC::Create(h.Reader, wanted, 1);
    for (const auto& bytes : datagrams) h.Stack->Deliver(kDiscoveryReplyGroup, h.Port, bytes);
    h.Stack->Deliver(kDiscoveryReplyGroup, h.Port, h.End);
    // The closing datagram is dispatched once the reader has queued every
    // earlier one; then the last of them ends.
    {
      std::unique_lock lock(run.Lock);
      if (!run.Ended.wait_for(lock, std::chrono::seconds(20), [&] { return run.EndSeen; })) std::abort();
    }
    while (h.Reader->Thread().Outstanding() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (macFinder && macFinder->WaitFor(0)) run.Reported.push_back(macFinder->Device());
  }
  h.Reader->RemoveReadHandler(BindMethod<&TRun::OnRead>(&run));
  if (h.Reader->Failed()) std::abort();

  std::map<int64_t, int> seen;
  for (const auto& device : run.Reported) {
    const int64_t mac = MACAddressToInt64(device->GetMAC());
    if (++seen[mac] > 1) std::abort();  // first reply per MAC wins
    const auto [from, to] = allowed.equal_range(mac);
    bool matches = false;
    for (auto it = from; it != to && !matches; ++it) matches = it->second == FieldsOf(*device);
    if (!matches) std::abort();
  }
  // A MAC finder keeps the first device of its MAC; a finder of every device
  // reports each MAC that parsed.
  if (IsEmptyMACAddress(wanted)) {
    for (auto it = allowed.begin(); it != allowed.end(); it = allowed.upper_bound(it->first))
      if (!seen.count(it->first)) std::abort();
  } else if (!allowed.empty() != !run.Reported.empty()) {
    std::abort();
  }
  return 0;
}
