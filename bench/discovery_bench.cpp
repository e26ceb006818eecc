// The own discovery's receive path over the scripted socket stack (no peer):
// replies per second through validation, parsing and the finder, and the
// time from a datagram's arrival to its handler through the reader thread,
// the delayed-call thread and the pool. A regression guard.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/udp_reader.h"
#include "duzudora/platform/net/fake_socket_stack.h"
#include "duzudora/platform/win/win_event.h"
#include "duzudora/platform/win/win_types.h"
#include "tests/support/sim_camera.h"

namespace {

using namespace duzudora;

constexpr int kDistinctDevices = 4096;

// Replies of about 300 bytes from distinct devices, so the finder reports
// every one of them.
std::vector<std::vector<uint8_t>> Replies() {
  std::vector<std::vector<uint8_t>> replies;
  duztest::TSimCameraConfig camera;
  camera.Description = "Entrance, north side, second floor";
  for (int i = 0; i < kDistinctDevices; ++i) {
    camera.MAC = Int64ToMACAddress(0x001A2B000000LL + i);
    replies.push_back(duztest::SimCameraReply(camera));
  }
  return replies;
}

void BM_ReplyThroughFinder(benchmark::State& state) {
  const auto replies = Replies();
  auto stack = std::make_shared<FakeSocketStack>();
  auto reader = std::make_shared<TUDPReader>(std::vector<std::string>{}, stack);
  int64_t reported = 0;
  auto callback = [&](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>&, int32_t) { ++reported; };
  auto finder = TDeviceFinder::Create(reader, {}, 1, callback, 0);
  size_t next = 0;
  for (auto _ : state) {
    if (next == replies.size()) {
      state.PauseTiming();
      finder = TDeviceFinder::Create(reader, {}, 1, callback, 0);  // a new pass
      next = 0;
      state.ResumeTiming();
    }
    TReplyUDP reply(replies[next++]);
    finder->HandleReply(&reply);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(replies[0].size()));
  state.counters["reply_bytes"] = static_cast<double>(replies[0].size());
  if (reported != state.iterations()) state.SkipWithError("a reply was not reported");
}
BENCHMARK(BM_ReplyThroughFinder);

void BM_DatagramToHandlerLatency(benchmark::State& state) {
  auto stack = std::make_shared<FakeSocketStack>();
  TUDPReader reader({"10.0.0.1"}, stack);
  struct Handler {
    WinEvent handled{false, false};
    void OnRead(TReplyUDP*) { handled.Set(); }
  } handler;
  reader.AddReadHandler(BindMethod<&Handler::OnRead>(&handler));
  const std::vector<uint8_t> reply = duztest::SimCameraReply({});
  const uint16_t port = reader.BoundUDPPorts()[0];
  for (auto _ : state) {
    stack->Deliver(kDiscoveryReplyGroup, port, reply);
    handler.handled.Wait(INFINITE);
  }
  reader.RemoveReadHandler(BindMethod<&Handler::OnRead>(&handler));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramToHandlerLatency)->UseRealTime();

}  // namespace
