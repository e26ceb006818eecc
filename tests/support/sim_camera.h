#pragma once
// A simulated camera of the own multicast discovery. A test fixture, not a
// feature of the program.
//
// It joins the request group 239.255.254.4 port 53535 on one local address
// (127.0.0.1 by default) and answers every valid find request (command 0)
// addressed to every device or to its own MAC with one reply (command 1) to
// the reply group at the port the request names, carrying the data keys the
// device finder reads. It runs over the socket stack in use when it starts:
// the machine's only inside a network namespace the test made (start the
// test with DUZ_REQUIRE_PRIVATE_NETWORK()), or a FakeSocketStack whose send
// hook delivers sent datagrams (LoopBackFakeStack below).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/app/device_config_common.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/platform/net/fake_socket_stack.h"
#include "duzudora/platform/net/socket_stack.h"

namespace duztest {

struct TSimCameraConfig {
  duzudora::TMACAddress MAC{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::string Name = "Sim Camera";  // UTF-8
  std::string Description = "Simulated";
  std::string ProductName = "VX-SIM";
  bool DHCPEnabled = false;
  std::string IP = "10.20.30.40";
  std::string Subnet = "255.255.255.0";
  std::string Gateway = "10.20.30.1";
  int32_t TCPPort = 8080;
  std::string LocalIP = "127.0.0.1";  // where it listens and answers from
  // A whole site behind one socket: each request is answered as this many
  // devices, the MAC counting up from MAC.
  int32_t Devices = 1;
  // Malformed datagrams sent to the requester before the replies to the
  // first request.
  int32_t JunkBeforeFirstReplies = 0;
  // Answers only the first request it sees (one burst of replies per run).
  bool FirstRequestOnly = false;
};

// The "Data" container of the camera's reply.
duzudora::IZQDataPtr SimCameraReplyData(const TSimCameraConfig& aConfig);
// The whole reply packet.
std::vector<uint8_t> SimCameraReply(const TSimCameraConfig& aConfig, int32_t aMessageID = 0);

class TSimCamera {
 public:
  explicit TSimCamera(TSimCameraConfig aConfig = {});
  ~TSimCamera();
  TSimCamera(const TSimCamera&) = delete;
  TSimCamera& operator=(const TSimCamera&) = delete;

  // Opens and joins its socket and starts answering; false with the reason
  // when the socket cannot be set up.
  bool Start(std::string* aWhy = nullptr);
  void Stop();

  const TSimCameraConfig& Config() const { return config_; }
  int32_t RequestsSeen() const { return seen_.load(); }
  int32_t RepliesSent() const { return replied_.load(); }

 private:
  void Run();
  void Answer(const std::vector<uint8_t>& aRequest);

  TSimCameraConfig config_;
  duzudora::ISocketStackPtr stack_;
  duzudora::IUDPSocketPtr socket_;
  duzudora::ISocketWakeupPtr wakeup_;
  std::thread thread_;
  std::atomic<int32_t> seen_{0};
  std::atomic<int32_t> replied_{0};
};

// Makes a fake stack deliver every sent datagram to its addressee, as a
// loopback with multicast would: requests reach a TSimCamera on that stack,
// replies reach the readers.
void LoopBackFakeStack(const std::shared_ptr<duzudora::FakeSocketStack>& aStack);

}  // namespace duztest
