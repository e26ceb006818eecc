// The hot list operations at 100 and 10,000 items, lock cost included,
// against std::vector (std::sort, std::lower_bound) and
// boost::container::flat_multimap; ratio_main.cpp prints our rate over each
// peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_sorted_list.h"

namespace {

using duzudora::IComparer;
using duzudora::IZQList;
using duzudora::TZQList;
using duzudora::TZQSortedList;

// A 32-bit xorshift generator with a fixed seed, so each call with the same n returns the same
// keys and both sides of a comparison work on equal data. A non-zero state never turns into zero,
// so the sequence can't get stuck.
std::vector<int32_t> RandomKeys(int64_t n) {
  std::vector<int32_t> keys;
  uint32_t seed = 2463534242u;
  for (int64_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // Clearing the top bit keeps keys in 0 to 2,147,483,647. It also allows duplicates, although
    // the states themselves differ: 0x80000005 and 0x00000005 both give key 5. The sorted
    // containers below must therefore accept equal keys.
    keys.push_back(static_cast<int32_t>(seed & 0x7FFFFFFF));
  }
  return keys;
}

// --- add and indexed access -------------------------------------------------

void AddZQ(benchmark::State& state) {
  for (auto _ : state) {
    // A new list each round puts its creation, growth and destruction inside the timing, as with
    // the local vector in AddVector.
    auto l = std::make_shared<TZQList<int32_t>>();
    for (int32_t i = 0; i < state.range(0); ++i) l->Add(i);
    benchmark::DoNotOptimize(l->GetCount());
  }
  // Counting iterations times n makes the rate one per element, so the runs at 100 and 10,000
  // items can be compared directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void AddVector(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < state.range(0); ++i) v.push_back(i);
    // Letting the data pointer escape forces the compiler to keep the vector, which it could
    // otherwise remove as unused.
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both sides index through their concrete class, with a range check.
void GetItemZQ(benchmark::State& state) {
  std::shared_ptr<TZQList<int32_t>> l =
      TZQList<int32_t>::CreateAndSetCount(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    // The sum is 64 bits wide because 10,000 values of 32 bits can add up to about 2.1e13, well
    // past int32_t.
    int64_t sum = 0;
    for (int32_t i = 0; i < state.range(0); ++i) sum += l->GetItem(i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void GetItemVector(benchmark::State& state) {
  std::vector<int32_t> v(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    // at() checks the index on every access and throws when it is out of range; operator[] would
    // skip that cost and make the comparison uneven.
    for (size_t i = 0; i < v.size(); ++i) sum += v.at(i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- insert at the front and delete from the front ------------------------------

void InsertFrontZQ(benchmark::State& state) {
  for (auto _ : state) {
    TZQList<int32_t> l;
    for (int32_t i = 0; i < state.range(0); ++i) l.Insert(0, i);
    benchmark::DoNotOptimize(l.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void InsertFrontVector(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int32_t> v;
    // Every insertion moves all elements already present, so a round makes n(n-1)/2 moves: 4,950
    // for 100 items and 49,995,000 for 10,000. The time per item thus grows with n.
    for (int32_t i = 0; i < state.range(0); ++i) v.insert(v.begin(), i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each round fills the container and empties it from the front.
void DeleteFrontZQ(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  for (auto _ : state) {
    // Deleting leaves the list empty, so it has to be filled again inside the timed loop. The
    // vector version does the same, and both rates include one bulk fill.
    TZQList<int32_t> l;
    l.AddRange(keys);
    while (l.GetCount() > 0) l.Delete(0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DeleteFrontVector(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  for (auto _ : state) {
    // The range constructor knows the length and allocates once. Each erase at the front then
    // moves the remaining elements down by one, 99 + 98 + ... + 0 = 4,950 moves for 100 items.
    std::vector<int32_t> v(keys.begin(), keys.end());
    while (!v.empty()) v.erase(v.begin());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- linear search and sort -----------------------------------------------------

void FindZQ(benchmark::State& state) {
  TZQList<int32_t> l;
  l.AddRange(RandomKeys(state.range(0)));
  // Looking for the last key makes the search pass over the whole list, unless an equal key stands
  // earlier. That is why the item count below is n per search, not one.
  const int32_t last = l.Last();
  for (auto _ : state) benchmark::DoNotOptimize(l.IndexOf(last));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FindVector(benchmark::State& state) {
  const std::vector<int32_t> v = RandomKeys(state.range(0));
  const int32_t last = v.back();
  for (auto _ : state) benchmark::DoNotOptimize(std::find(v.begin(), v.end(), last));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortZQ(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  TZQList<int32_t> l;
  for (auto _ : state) {
    // Sort leaves the list ordered, so the random keys are loaded again each round; without this,
    // every round after the first would sort sorted input. The copy is timed on both sides.
    l.SetItems(keys);
    // The pointer is empty, so no comparer object is supplied for the sort.
    l.Sort(std::shared_ptr<IComparer<int32_t>>());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortVector(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  // Declared outside the loop so that assign reuses the capacity from the first round and later
  // rounds don't allocate for the copy.
  std::vector<int32_t> v;
  for (auto _ : state) {
    v.assign(keys.begin(), keys.end());
    std::sort(v.begin(), v.end());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- sorted insertion and bisection search -----------------------------------------

void SortedAddZQ(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  for (auto _ : state) {
    TZQSortedList<int32_t, int32_t> l;
    // The key serves as its own object, so each entry carries two 32-bit numbers, like the pairs
    // used by the peers.
    for (int32_t k : keys) l.AddObject(k, k);
    benchmark::DoNotOptimize(l.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortedAddVector(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  for (auto _ : state) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t k : keys) {
      // lower_bound returns the first entry whose key isn't less than k, so a duplicate goes in
      // front of its equals: with keys 3, 5, 5 and k = 5 the position is 1. The lambda takes the
      // entry first and the key second, the order in which lower_bound calls it.
      auto at =
          std::lower_bound(v.begin(), v.end(), k, [](const auto& e, int32_t key) { return e.first < key; });
      // Inserting at that position keeps the vector sorted, which the next lower_bound depends on.
      // The tail moves up by one each time.
      v.insert(at, {k, k});
    }
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortedAddFlatMultimap(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  for (auto _ : state) {
    boost::container::flat_multimap<int32_t, int32_t> m;
    // A multimap keeps equal keys, so the size ends at n even when RandomKeys repeats one; a plain
    // flat_map would drop them.
    for (int32_t k : keys) m.emplace(k, k);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortedFindZQ(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  TZQSortedList<int32_t, int32_t> l;
  for (int32_t k : keys) l.AddObject(k, k);
  for (auto _ : state) {
    int32_t found = 0;
    // Every key was added above, so each look-up is for a key that is present. The keys come in
    // their random order, which keeps the bisection path hard to predict.
    for (int32_t k : keys) found += l.Contains(k);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortedFindVector(benchmark::State& state) {
  std::vector<int32_t> v = RandomKeys(state.range(0));
  // The copy is taken before the sort so that look-ups run in the same random order as for the
  // other two containers. Searching with the sorted keys would walk the vector from front to back
  // and favour the branch predictor and the cache.
  const std::vector<int32_t> keys = v;
  std::sort(v.begin(), v.end());
  for (auto _ : state) {
    int32_t found = 0;
    for (int32_t k : keys) found += std::binary_search(v.begin(), v.end(), k);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SortedFindFlatMultimap(benchmark::State& state) {
  const std::vector<int32_t> keys = RandomKeys(state.range(0));
  boost::container::flat_multimap<int32_t, int32_t> m;
  for (int32_t k : keys) m.emplace(k, k);
  for (auto _ : state) {
    int32_t found = 0;
    // The comparison binds tighter than +=, so each hit adds 1 and a miss would add 0.
    for (int32_t k : keys) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Runs are "<Who>_<What>" so that ratio_main.cpp prints our rate over each
// peer's for the same operation and size.
void Register(const char* AName, void (*AFunc)(benchmark::State&)) {
  // Each name yields two runs, one per size, and AFunc reads the size through state.range(0).
  benchmark::RegisterBenchmark(AName, AFunc)->Arg(100)->Arg(10000);
}

// The initialiser of this namespace-scope constant does the registering, so the runs are known
// without a call from elsewhere. The part after the underscore must be spelled the same within a
// group, as in Ours_SortedAdd, StdVector_SortedAdd and FlatMultimap_SortedAdd.
const int kRegistered = [] {
  Register("Ours_Add", AddZQ);
  Register("StdVector_Add", AddVector);
  Register("Ours_GetItem", GetItemZQ);
  Register("StdVector_GetItem", GetItemVector);
  Register("Ours_InsertFront", InsertFrontZQ);
  Register("StdVector_InsertFront", InsertFrontVector);
  Register("Ours_DeleteFront", DeleteFrontZQ);
  Register("StdVector_DeleteFront", DeleteFrontVector);
  Register("Ours_Find", FindZQ);
  Register("StdVector_Find", FindVector);
  Register("Ours_Sort", SortZQ);
  Register("StdVector_Sort", SortVector);
  Register("Ours_SortedAdd", SortedAddZQ);
  Register("StdVector_SortedAdd", SortedAddVector);
  Register("FlatMultimap_SortedAdd", SortedAddFlatMultimap);
  Register("Ours_SortedFind", SortedFindZQ);
  Register("StdVector_SortedFind", SortedFindVector);
  Register("FlatMultimap_SortedFind", SortedFindFlatMultimap);
  return 0;
}();

}  // namespace
