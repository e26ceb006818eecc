// Name lookup in containers of 1, 8, 64 and 1024 items: an exact hit, a hit
// that needs the case-insensitive pass, and a miss; against a hash map and a
// linear std::find_if over a vector of the same names (both exact only, so
// a case-varied name misses there). ratio_main.cpp prints our rate over each
// peer's per size and kind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "duzudora/core/zq_data.h"

namespace {

using namespace duzudora;

std::string NameOf(int64_t i) { return "ItemName" + std::to_string(i); }

// The last item, so the linear passes go the whole way.
std::string Target(int64_t n, int kind) {
  std::string name = NameOf(n - 1);
  if (kind == 1) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
  if (kind == 2) name = "Missing";
  return name;
}

void Ours_IndexOf(benchmark::State& state) {
  const int64_t n = state.range(0);
  IZQDataPtr data = CreateZQData();
  for (int64_t i = 0; i < n; ++i) data->WriteInteger(NameOf(i), static_cast<int32_t>(i));
  const std::string target = Target(n, static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(data->IndexOf(target));
  state.SetItemsProcessed(state.iterations());
}

void UnorderedMap_IndexOf(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::unordered_map<std::string, int32_t> map;
  for (int64_t i = 0; i < n; ++i) map.emplace(NameOf(i), static_cast<int32_t>(i));
  const std::string target = Target(n, static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(map.find(target));
  state.SetItemsProcessed(state.iterations());
}

void VectorFindIf_IndexOf(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<std::pair<std::string, int32_t>> items;
  for (int64_t i = 0; i < n; ++i) items.emplace_back(NameOf(i), static_cast<int32_t>(i));
  const std::string target = Target(n, static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == target; }));
  state.SetItemsProcessed(state.iterations());
}

// range(1): 0 exact hit, 1 case-insensitive hit, 2 miss.
#define DUZ_LOOKUP(f) BENCHMARK(f)->ArgsProduct({{1, 8, 64, 1024}, {0, 1, 2}})
DUZ_LOOKUP(Ours_IndexOf);
DUZ_LOOKUP(UnorderedMap_IndexOf);
DUZ_LOOKUP(VectorFindIf_IndexOf);

}  // namespace
