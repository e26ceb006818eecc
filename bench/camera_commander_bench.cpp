// Alarm-manager command round trips through the camera commander: the
// message's tagged bytes read, the command routed and served, the reply
// written as tagged bytes. The peer decodes the same request from MessagePack
// into plain values and encodes the same reply (msgpack-c). Route_* runs
// show the routing alone: an unknown command copies the subdevice's command
// map before it misses, an unknown subdevice does not.
#include <benchmark/benchmark.h>

#include <cstring>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/settings/tinker.h"
#include "main/lib/subdev/camera_commander.h"
#include "tests/support/fake_alarm_service.h"

namespace {

using namespace zqlib;

// Used by the handler in Fixture and by the peer's reply, so both sides encode the same number of
// detectors.
constexpr int kStates = 10;

CGuid SampleGuid() {
  CGuid g;
  g.FromBracedString("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  return g;
}

// Builds a root with an integer under Name and, under token 0, the envelope holding the subdevice,
// the command and, unless request is null, the request.
CData Message(const char* subdevice, const char* command, const CData* request) {
  CData message;
  message.AddInt(TokenId("Name"), 0);
  CData& envelope = message.AddNode(0);
  envelope.AddCString(TokenId("SubDeviceID"), subdevice);
  envelope.AddCString(TokenId("Command"), command);
  // The request is copied into the envelope, so the caller's tree stays as it was.
  if (request != nullptr) envelope.AddNode(TokenId("Request"), CData(*request));
  return message;
}

// Holds the same fields and values that PackEnvelope writes for the peer; change both together.
// The handler in Fixture also expects exactly two elements in Config.
CData SetDetectorRequest() {
  CData request;
  request.AddGuid(TokenId("DetectorID"), std::make_unique<CGuid>(SampleGuid()));
  request.AddCString(TokenId("DetectorClass"), "AlarmDetectorCVCASimpleMotion");
  CData& config = request.AddNode(TokenId("Config"));
  config.AddBool(TokenId("Enabled"), true);
  config.AddInt64(TokenId("RestoreDelayMs"), 4000);
  return request;
}

// The size pass comes first because WriteTagged fills a buffer the caller has already sized; the
// tree must not change between the two.
std::vector<uint8_t> Tagged(const CData& node) {
  std::vector<uint8_t> bytes(node.GetTaggedSize());
  node.WriteTagged(bytes.data());
  return bytes;
}

// A commander with every command served; the two measured ones by lean
// operations that record nothing.
struct Fixture {
  // RegisterAll comes before the two single registrations, so that the lean operations are the
  // ones left in place for the measured commands.
  Fixture() {
    CTinker::SetDefaultPath("/nonexistent/zqlib-bench/tinker.cfg");
    RegisterLibraryComponents();
    cc::AlarmManager& manager = commander.GetAlarmManager();
    service.RegisterAll(manager);
    // The GUID is parsed once, when the lambda is created; a call then costs a copy of it per
    // detector and no parsing.
    manager.RegisterGetDetectorStates(
        [id = SampleGuid()](AlarmResponse<DetectorStatesFairy>& r, const Context&) {
          r.success.Value() = true;
          for (int i = 0; i < kStates; ++i) {
            auto e = std::make_unique<DetectorStateExtendedFairy>();
            e->state.Assign("dsNormal");
            e->description.Assign("Motion detector");
            e->detectorId.Value() = id;
            r.details.detectors.Elements().push_back(std::move(e));
          }
          return AlarmRetVal{};
        });
    // Success depends on the decoded class name and on Config holding its two elements, so the
    // reply reflects what was read from the request.
    manager.RegisterSetDetector([](const DetectorFairy& d, AlarmResponse<CFairyCData>& r, const Context&) {
      r.success.Value() = !d.detectorClass.Value().empty() && d.config.Value()->GetCount() == 2;
      return AlarmRetVal{};
    });
  }
  CCameraCommander commander;
  testing_support::FakeAlarmService service;
  Context context{1, UserRole::urConfigurator};
};

// Built at the first call and shared by the commander benchmarks. It is never deleted, so
// registration happens once and no destructor runs at exit.
Fixture& TheFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// The message is encoded once, ahead of the loop. Each iteration then uses new input, reply and
// output objects, so their allocation and release are part of the measured time.
void OursRoundTrip(benchmark::State& state, const CData& message) {
  Fixture& f = TheFixture();
  const std::vector<uint8_t> bytes = Tagged(message);
  for (auto _ : state) {
    CData in;
    in.ReadTagged(bytes.data(), bytes.size());
    CData reply;
    f.commander.ProcessCommand(in, reply, f.context);
    std::vector<uint8_t> out(reply.GetTaggedSize());
    reply.WriteTagged(out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void Ours_GetDetectorStates10(benchmark::State& state) {
  OursRoundTrip(state, Message("AlarmManager", "GetDetectorStates", nullptr));
}

void Ours_SetDetector(benchmark::State& state) {
  const CData request = SetDetectorRequest();
  OursRoundTrip(state, Message("AlarmManager", "SetDetector", &request));
}

// --- the peer: the same request and reply as MessagePack ---

using Packer = msgpack::packer<msgpack::sbuffer>;

// MessagePack writes element counts up front, so each pack_map and pack_array number must match
// what follows: two pairs without a request, three with one. The outer pair of 0 and a map mirrors
// the tree made by Message.
void PackEnvelope(Packer& pk, const char* command, bool withRequest) {
  pk.pack_array(2);
  pk.pack(0);
  pk.pack_map(withRequest ? 3 : 2);
  pk.pack(std::string("SubDeviceID"));
  pk.pack(std::string("AlarmManager"));
  pk.pack(std::string("Command"));
  pk.pack(std::string(command));
  if (!withRequest) return;
  const CGuid id = SampleGuid();
  pk.pack(std::string("Request"));
  pk.pack_map(3);
  pk.pack(std::string("DetectorID"));
  // The header announces 16 bytes, and the body must supply exactly that many or the following
  // fields would be misread.
  pk.pack_bin(16);
  pk.pack_bin_body(reinterpret_cast<const char*>(id.Raw()), 16);
  pk.pack(std::string("DetectorClass"));
  pk.pack(std::string("AlarmDetectorCVCASimpleMotion"));
  pk.pack(std::string("Config"));
  pk.pack_map(2);
  pk.pack(std::string("Enabled"));
  pk.pack(true);
  pk.pack(std::string("RestoreDelayMs"));
  pk.pack(int64_t{4000});
}

// One flat target for the fields of the envelope, Request and Config levels alike. The defaults
// remain where a key is absent.
struct PeerRequest {
  std::string subdevice, command, detectorClass;
  uint8_t detectorId[16] = {};
  bool enabled = false;
  int64_t restoreDelayMs = 0;
};

// Declared ahead because ReadValue and ReadMap call each other.
void ReadMap(const msgpack::object& map, PeerRequest& r, int depth);

// Known keys are matched at whatever level they occur. Other keys are followed if they hold a map,
// as Request and Config do, and ignored otherwise; a DetectorID that is not 16 binary bytes is
// ignored in the same way. The as conversions throw when the type does not fit.
void ReadValue(const std::string& key, const msgpack::object& v, PeerRequest& r, int depth) {
  if (key == "SubDeviceID")
    r.subdevice = v.as<std::string>();
  else if (key == "Command")
    r.command = v.as<std::string>();
  else if (key == "DetectorClass")
    r.detectorClass = v.as<std::string>();
  else if (key == "DetectorID" && v.type == msgpack::type::BIN && v.via.bin.size == 16)
    std::memcpy(r.detectorId, v.via.bin.ptr, 16);
  else if (key == "Enabled")
    r.enabled = v.as<bool>();
  else if (key == "RestoreDelayMs")
    r.restoreDelayMs = v.as<int64_t>();
  else if (v.type == msgpack::type::MAP)
    ReadMap(v, r, depth + 1);
}

// The object must be a map, since its map member is read directly. The envelope is depth 0,
// Request 1 and Config 2; maps deeper than 4 are dropped, which bounds the recursion.
void ReadMap(const msgpack::object& map, PeerRequest& r, int depth) {
  if (depth > 4) return;
  for (uint32_t i = 0; i < map.via.map.size; ++i) {
    const msgpack::object_kv& kv = map.via.map.ptr[i];
    ReadValue(kv.key.as<std::string>(), kv.val, r, depth);
  }
}

// Announces three pairs but packs the value of just two: the caller must pack exactly one object
// next, as the value of Details.
void PackResponseHead(Packer& pk, bool success) {
  pk.pack_map(3);
  pk.pack(std::string("LegacyDataEncapsulation"));
  pk.pack(true);
  pk.pack(std::string("Success"));
  pk.pack(success);
  pk.pack(std::string("Details"));
}

void PeerRoundTrip(benchmark::State& state, const char* command, bool withRequest, bool states) {
  msgpack::sbuffer request;
  Packer pk(request);
  PackEnvelope(pk, command, withRequest);
  const CGuid id = SampleGuid();
  for (auto _ : state) {
    // The handle owns the memory behind message and must outlive its use; the strings in
    // PeerRequest are copies.
    msgpack::object_handle handle = msgpack::unpack(request.data(), request.size());
    const msgpack::object& message = handle.get();
    PeerRequest r;
    if (message.type == msgpack::type::ARRAY && message.via.array.size == 2)
      ReadMap(message.via.array.ptr[1], r, 0);
    msgpack::sbuffer reply;
    Packer out(reply);
    if (states) {
      PackResponseHead(out, true);
      out.pack_map(1);
      out.pack(std::string("Detectors"));
      out.pack_array(kStates);
      for (int i = 0; i < kStates; ++i) {
        out.pack_map(3);
        out.pack(std::string("State"));
        out.pack(std::string("dsNormal"));
        out.pack(std::string("Description"));
        out.pack(std::string("Motion detector"));
        out.pack(std::string("DetectorID"));
        out.pack_bin(16);
        out.pack_bin_body(reinterpret_cast<const char*>(id.Raw()), 16);
      }
    } else {
      // Reading r here makes the reply depend on the decoded request, much as the handler in
      // Fixture does. The empty map completes Details.
      PackResponseHead(out, !r.detectorClass.empty() && r.enabled);
      out.pack_map(0);
    }
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void MsgPack_GetDetectorStates10(benchmark::State& state) {
  PeerRoundTrip(state, "GetDetectorStates", false, true);
}

void MsgPack_SetDetector(benchmark::State& state) { PeerRoundTrip(state, "SetDetector", true, false); }

// --- routing alone ---

void Route(benchmark::State& state, const char* subdevice, const char* command) {
  Fixture& f = TheFixture();
  // The tree goes to ProcessCommand directly, so no tagged bytes are read or written inside the
  // loop.
  const CData message = Message(subdevice, command, nullptr);
  for (auto _ : state) {
    CData reply;
    f.commander.ProcessCommand(message, reply, f.context);
    benchmark::DoNotOptimize(reply.GetCount());
  }
  state.SetItemsProcessed(state.iterations());
}

void Route_UnknownCommand(benchmark::State& state) { Route(state, "AlarmManager", "NoSuchCommand"); }
void Route_UnknownSubdevice(benchmark::State& state) { Route(state, "NoSuchSubdevice", "GetConfig"); }

BENCHMARK(Ours_GetDetectorStates10);
BENCHMARK(MsgPack_GetDetectorStates10);
BENCHMARK(Ours_SetDetector);
BENCHMARK(MsgPack_SetDetector);
BENCHMARK(Route_UnknownCommand);
BENCHMARK(Route_UnknownSubdevice);

}  // namespace
