/*
 * Plays a discoverable camera: a worker thread waits on a multicast UDP socket and answers find
 * requests with reply packets built from the configuration. Start opens the socket and launches
 * Run, which hands each received datagram to Answer; Stop wakes that thread, joins it and only
 * then closes the socket. The config is not changed after construction, and the two counters are
 * atomic because tests read them while the worker counts.
 */
#include "tests/support/sim_camera.h"

#include <algorithm>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/platform/crypto/cryvane2.h"

namespace duztest {

using namespace duzudora;

// ProductName sits one level deeper than Name, in a second "Device" container inside the first.
IZQDataPtr SimCameraReplyData(const TSimCameraConfig& aConfig) {
  IZQDataPtr data = CreateZQData();
  IZQDataPtr device = data->WriteZQData("Device");
  device->WriteString("Name", aConfig.Name);
  device->WriteString("Description", aConfig.Description);
  device->WriteZQData("Device")->WriteString("ProductName", aConfig.ProductName);
  IZQDataPtr network = data->WriteZQData("NetworkSettings");
  network->WriteBoolean("EnableDHCP", aConfig.DHCPEnabled);
  IZQDataPtr address = network->WriteZQData("CurrentIPAddress");
  address->WriteString("IP", aConfig.IP);
  address->WriteString("Subnet", aConfig.Subnet);
  address->WriteString("Gateway", aConfig.Gateway);
  network->WriteInteger("TCPPort", aConfig.TCPPort);
  return data;
}

// Answer passes in the request's own MessageID, so the reply carries it back.
std::vector<uint8_t> SimCameraReply(const TSimCameraConfig& aConfig, int32_t aMessageID) {
  IZQDataPtr payload = CreateZQData();
  payload->WriteInteger("MessageID", aMessageID);
  payload->WriteZQData("Data", SimCameraReplyData(aConfig));
  return MakeDiscoveryPacket(aConfig.MAC, 1, payload);
}

TSimCamera::TSimCamera(TSimCameraConfig aConfig) : config_(std::move(aConfig)) {}

TSimCamera::~TSimCamera() { Stop(); }

bool TSimCamera::Start(std::string* aWhy) {
  // Ends an earlier run first: assigning to a std::thread that is still joinable would terminate
  // the process.
  Stop();
  try {
    stack_ = GetSocketStack();
    socket_ = stack_->NewUDPSocket();
    socket_->SetReuseAddress(true);
    socket_->Bind(config_.LocalIP, kDiscoveryRequestPort);
    socket_->JoinGroup(kDiscoveryRequestGroup, config_.LocalIP);
    wakeup_ = stack_->NewWakeup();
  } catch (const std::exception& e) {
    if (aWhy) *aWhy = e.what();
    socket_.reset();
    return false;
  }
  // Launched last, because Run uses the stack, socket and wakeup without checking them. After a
  // failed setup no thread exists, so a later Stop returns at once.
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TSimCamera::Stop() {
  if (!thread_.joinable()) return;
  wakeup_->Signal();
  thread_.join();
  try {
    socket_->Close();
  } catch (const std::exception&) {
  }
  socket_.reset();
}

void TSimCamera::Run() {
  std::vector<uint8_t> buffer(kDiscoveryReceiveBufferSize);
  try {
    while (!wakeup_->Signalled()) {
      // The wakeup is passed along with the socket so that Stop can end a wait during which no
      // datagram arrives.
      for (const auto& s : stack_->Select({socket_}, wakeup_)) {
        const int32_t n = s->ReceiveFrom(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (n >= 0) Answer({buffer.begin(), buffer.begin() + n});
      }
    }
  } catch (const std::exception&) {
    // The socket went away under it: the camera falls silent.
  }
}

// Runs on the worker thread. An exception while parsing or sending drops the rest of this request
// only; Run goes on to the next datagram.
void TSimCamera::Answer(const std::vector<uint8_t>& aRequest) {
  try {
    // The header check of a reply is the same for a request.
    TReplyUDP header(aRequest);
    if (header.CommandCode != 0) return;
    if (!IsEmptyMACAddress(header.MAC) && !SameMACAddress(header.MAC, config_.MAC)) return;
    TZQStaticBufferStream stream(static_cast<const void*>(aRequest.data()),
                                 static_cast<int32_t>(aRequest.size()));
    stream.SetPosition(kDiscoveryHeaderSize);
    IZQDataPtr payload = LoadZQDataFromStream(stream);
    const int32_t port = payload->ReadInteger("ReplyUDP", 0);
    const std::string group = payload->ReadString("ReplyIP", kDiscoveryReplyGroup);
    // A missing ReplyUDP reads as 0 and is dropped here, before the request is counted in seen_.
    if (port <= 0 || port > 65535) return;
    if (config_.FirstRequestOnly && seen_ > 0) {
      ++seen_;
      return;
    }
    if (seen_++ == 0) {
      const std::vector<uint8_t> junk(40, 0xA5);
      for (int32_t i = 0; i < config_.JunkBeforeFirstReplies; ++i)
        socket_->SendTo(group, static_cast<uint16_t>(port), junk);
    }
    // The devices of a site differ only in the MAC of the header: one reply
    // is built, then each device's MAC and checksum are put in.
    std::vector<uint8_t> reply = SimCameraReply(config_, header.MessageID);
    for (int32_t i = 0; i < config_.Devices; ++i) {
      const TMACAddress mac = Int64ToMACAddress(MACAddressToInt64(config_.MAC) + i);
      // The MAC starts at byte 8 and the checksum covers everything from there to the end, so it
      // must be computed after the MAC is copied. It is stored low byte first in bytes 4 to 7:
      // 0x11223344 becomes 44 33 22 11.
      std::copy(mac.begin(), mac.end(), reply.begin() + 8);
      const uint32_t crc = Adler32(reply.data() + 8, static_cast<int32_t>(reply.size() - 8));
      for (int b = 0; b < 4; ++b) reply[4 + b] = static_cast<uint8_t>(crc >> (8 * b));
      socket_->SendTo(group, static_cast<uint16_t>(port), reply);
      ++replied_;
    }
  } catch (const std::exception&) {
    // Not a find request: ignored, as a camera would.
  }
}

void LoopBackFakeStack(const std::shared_ptr<FakeSocketStack>& aStack) {
  // The stack keeps the hook, so a shared pointer captured in it would form a cycle and the stack
  // would never be destroyed.
  std::weak_ptr<FakeSocketStack> weak = aStack;
  aStack->SetSendHook([weak](const TFakeDatagram& d) {
    if (auto stack = weak.lock()) stack->Deliver(d.ToIP, d.ToPort, d.Bytes, d.FromIP, d.FromPort);
  });
}

}  // namespace duztest
