// A fairy round trip (ToCData, WriteTagged, ReadTagged, FromCData) against
// the same document built, encoded to CBOR and decoded with nlohmann::json.
// Both count the bytes of the tagged document per object, so the ratio table
// compares objects per second.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_numeric.h"
#include "main/lib/base/fairy/fairy_simple.h"

namespace {

using namespace zqlib;

// Eleven items, shaped like a detector configuration.
class Config : public CDataFairy<Config> {
 public:
  // Names and starting values are repeated in ConfigJson; change both together, or the two sides
  // no longer encode the same content.
  CStringItem cls{this, TokenId("Class"), "CSimpleMotion"};
  CFairySimpleItem<int32_t> version{this, TokenId("Version"), 3};
  CFairySimpleItem<int32_t> classId{this, TokenId("DetectorClassID"), 17};
  CFairySimpleItem<bool> builtIn{this, TokenId("BuiltIn"), false};
  CFairySimpleItem<CGuid> id{this, TokenId("DetectorID"), CGuid(0x5A)};
  CStringItem name{this, TokenId("DisplayName"), "Motion 1"};
  CStringItem description{this, TokenId("Description"), "Entrance"};
  CFairyLimitedNumericItem<long long> violation{this, TokenId("ViolationTimeMs"), 0, 0, 60000000};
  CFairyLimitedNumericItem<long long> restore{this, TokenId("RestoreDelayMs"), 3000, 0, 60000000};
  CFairySimpleItem<double> fps{this, TokenId("FpsLimit"), 12.5};
  CFairySimpleItem<bool> enabled{this, TokenId("Enabled"), true};
};

// One element of the long list. Its names and the values 1 to 4 appear again in
// JsonCbor_Array1000.
class Quad : public CDataFairy<Quad> {
 public:
  CFairySimpleItem<int32_t> x0{this, TokenId("X0Virtual"), 1}, y0{this, TokenId("Y0Virtual"), 2},
      x1{this, TokenId("X1Virtual"), 3}, y1{this, TokenId("Y1Virtual"), 4};
};

class Quads : public CDataFairy<Quads> {
 public:
  CFairyNestedArray<Quad> items{this, TokenId("EventList")};
};

// Takes one fairy to bytes and back in every iteration. The source stays the same throughout, so
// each pass produces a document of the same size, and the size left in `bytes` after the loop
// stands for all of them.
template <typename F>
void RoundTrip(benchmark::State& state, F& source) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    const CData node = source.ToCData(AFairyAccessFilter{1, 0});
    // The size has to be set first, since WriteTagged gets a bare pointer and no length. The
    // vector lives outside the loop, so after the first pass it keeps its capacity and no longer
    // allocates.
    bytes.resize(node.GetTaggedSize());
    node.WriteTagged(bytes.data());
    CData back;
    back.ReadTagged(bytes.data(), bytes.size());
    // A fresh target each time, so its construction and destruction are part of the measured cost.
    F target;
    target.FromCData(back);
    benchmark::DoNotOptimize(target);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Bytes of the tagged form of a fairy, the unit both sides count.
template <typename F>
int64_t TaggedBytes(const F& f) {
  // The filter must equal the one in RoundTrip; otherwise the JSON runs would count another number
  // of bytes per object than ours.
  return f.ToCData(AFairyAccessFilter{1, 0}).GetTaggedSize();
}

void Ours_Config(benchmark::State& state) {
  Config c;
  RoundTrip(state, c);
}
BENCHMARK(Ours_Config);

void Ours_Array1000(benchmark::State& state) {
  Quads q;
  // The source list is filled before the timing starts; only its conversion is measured.
  for (int i = 0; i < 1000; ++i) q.items.Elements().push_back(std::make_unique<Quad>());
  RoundTrip(state, q);
}
BENCHMARK(Ours_Array1000);

nlohmann::json ConfigJson() {
  // Each inner list is a pair that starts with a string, which makes nlohmann::json build an
  // object and not an array of arrays.
  return nlohmann::json{{"Class", "CSimpleMotion"},
                        {"Version", 3},
                        {"DetectorClassID", 17},
                        {"BuiltIn", false},
                        {"DetectorID", nlohmann::json::binary(std::vector<uint8_t>(16, 0x5A))},
                        {"DisplayName", "Motion 1"},
                        {"Description", "Entrance"},
                        {"ViolationTimeMs", 0},
                        {"RestoreDelayMs", 3000},
                        {"FpsLimit", 12.5},
                        {"Enabled", true}};
}

void JsonCbor_Config(benchmark::State& state) {
  for (auto _ : state) {
    // The document is built anew inside the loop, as ToCData builds its node in every pass of
    // RoundTrip.
    const std::vector<uint8_t> bytes = nlohmann::json::to_cbor(ConfigJson());
    const nlohmann::json back = nlohmann::json::from_cbor(bytes);
    // Reading a value back makes the decoded document used; at() throws if the key did not survive
    // the trip.
    benchmark::DoNotOptimize(back.at("FpsLimit").get<double>());
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the tagged size and not that of the CBOR bytes. With equal bytes per object on both
  // sides, twice the byte rate means twice the objects per second, however compact either format
  // is.
  state.SetBytesProcessed(state.iterations() * TaggedBytes(Config()));
}
BENCHMARK(JsonCbor_Config);

void JsonCbor_Array1000(benchmark::State& state) {
  for (auto _ : state) {
    // Made an array explicitly, because a default-constructed json value is null.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i)
      list.push_back({{"X0Virtual", 1}, {"Y0Virtual", 2}, {"X1Virtual", 3}, {"Y1Virtual", 4}});
    // Moving the list avoids copying its 1000 elements into the outer object; it is not used again
    // before the next iteration builds a new one.
    const std::vector<uint8_t> bytes =
        nlohmann::json::to_cbor(nlohmann::json{{"EventList", std::move(list)}});
    const nlohmann::json back = nlohmann::json::from_cbor(bytes);
    benchmark::DoNotOptimize(back.at("EventList").size());
  }
  state.SetItemsProcessed(state.iterations());
  // This list serves only to find the tagged size, so it is built after the timed loop.
  Quads q;
  for (int i = 0; i < 1000; ++i) q.items.Elements().push_back(std::make_unique<Quad>());
  state.SetBytesProcessed(state.iterations() * TaggedBytes(q));
}
BENCHMARK(JsonCbor_Array1000);

}  // namespace
