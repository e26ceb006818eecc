/*
 * Times CData trees and the token table beside general-purpose hashes, maps and nlohmann::json.
 * Helpers prepare the input ahead of the timed loops: random keys for hashing, token names with
 * near misses for lookup, flat nodes for search, and nested trees for copying and the byte forms.
 * The tree and JSON builders count elements alike, which lets their rates be compared per item.
 * The search benchmarks depend on call order, because a first search by name builds the index that
 * later searches use.
 */
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/cdata_document.h"
#include "main/lib/base/cdata/token_table.h"

namespace {

using zqlib::CData;
using zqlib::CDataDocument;
using zqlib::CGuid;
using zqlib::Token;
using zqlib::TokenTable;

// The fixed seed gives each hash the same keys. Characters run from 'A' + 0 to 'A' + 57, which is
// 'z', so the few punctuation marks between the two alphabets occur as well.
std::vector<std::string> RandomKeys(size_t n, size_t length) {
  std::mt19937 rng(7);
  std::vector<std::string> keys(n, std::string(length, 'a'));
  for (auto& k : keys)
    for (char& c : k) c = static_cast<char>('A' + rng() % 58);
  return keys;
}

// ---- hashing: TextHash against XXH64 and XXH3 for 1-40-byte keys and GUIDs

template <typename Hash>
void HashKeys(benchmark::State& state, Hash hash) {
  // The key count is a power of two, so masking the counter with 255 cycles through the keys:
  // index 255 is followed by 0.
  const auto keys = RandomKeys(256, static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ & 255];
    benchmark::DoNotOptimize(hash(k.data(), k.size()));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TextHash(benchmark::State& s) {
  HashKeys(s, [](const char* p, size_t n) { return zqlib::TextHash(p, n); });
}
void BM_XXH64(benchmark::State& s) {
  HashKeys(s, [](const char* p, size_t n) { return XXH64(p, n, 0); });
}
void BM_XXH3(benchmark::State& s) {
  HashKeys(s, [](const char* p, size_t n) { return XXH3_64bits(p, n); });
}
// The three hashes run over the same lengths, so rows with equal arguments compare directly.
BENCHMARK(BM_TextHash)->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(40);
BENCHMARK(BM_XXH64)->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(40);
BENCHMARK(BM_XXH3)->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(40);

void BM_GuidHash(benchmark::State& state) {
  std::vector<CGuid> ids(256);
  for (auto& g : ids) g.Generate();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ids[i++ & 255].Hash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuidHash);

void BM_GuidXXH3(benchmark::State& state) {
  std::vector<CGuid> ids(256);
  for (auto& g : ids) g.Generate();
  size_t i = 0;
  // Hashes the 16 raw bytes, the peer of CGuid::Hash in BM_GuidHash.
  for (auto _ : state) benchmark::DoNotOptimize(XXH3_64bits(ids[i++ & 255].Raw(), 16));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuidXXH3);

// ---- token lookup over all names plus as many misses

std::vector<std::string> LookupProbe() {
  // Names and misses alternate, giving 2 * kCount entries; the token table and both maps are
  // probed with this same sequence.
  std::vector<std::string> probe;
  for (Token id = 0; id < TokenTable::kCount; ++id) {
    probe.emplace_back(TokenTable::Text(id));
    probe.push_back(std::string(TokenTable::Text(id)) + "_");
  }
  return probe;
}

void BM_TokenLookup(benchmark::State& state) {
  const auto probe = LookupProbe();
  for (auto _ : state)
    for (const auto& p : probe) benchmark::DoNotOptimize(TokenTable::Lookup(p));
  // One iteration walks the whole probe, so the items are single lookups, hits and misses
  // together.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probe.size()));
}
BENCHMARK(BM_TokenLookup);

template <typename Map>
void MapLookup(benchmark::State& state) {
  Map map;
  // The keys are views, so the map copies no text and relies on the token table's strings
  // outliving it.
  for (Token id = 0; id < TokenTable::kCount; ++id) map.emplace(TokenTable::Text(id), id);
  const auto probe = LookupProbe();
  for (auto _ : state) {
    for (const auto& p : probe) {
      auto it = map.find(std::string_view(p));
      // A miss yields -1, so both outcomes produce a value that has to be computed.
      benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probe.size()));
}
void BM_UnorderedMapLookup(benchmark::State& s) { MapLookup<std::unordered_map<std::string_view, int>>(s); }
void BM_AbslFlatHashMapLookup(benchmark::State& s) {
  MapLookup<absl::flat_hash_map<std::string_view, int>>(s);
}
BENCHMARK(BM_UnorderedMapLookup);
BENCHMARK(BM_AbslFlatHashMapLookup);

// ---- node search: Find and FindByName over every key of a node

CData NodeOf(size_t n) {
  // Token ids cycle through 1 to kCount - 1, leaving out 0. Element kCount - 1 gets token 1 again,
  // so larger nodes contain repeated names, while the integer values stay distinct.
  CData node;
  for (size_t i = 0; i < n; ++i)
    node.AddInt(static_cast<Token>(1 + i % (TokenTable::kCount - 1)), static_cast<int>(i));
  return node;
}

void BM_Find(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CData node = NodeOf(n);
  if (state.range(1)) node.FindByName("");  // with the index (above 50 elements)
  // Caps the search at the distinct tokens in the node. Ids 1 to keys are all present, so each
  // Find is a hit.
  const size_t keys = std::min<size_t>(n, TokenTable::kCount - 1);
  for (auto _ : state)
    for (size_t i = 0; i < keys; ++i) benchmark::DoNotOptimize(node.Find(static_cast<Token>(1 + i)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys));
}
// The pair with 51 elements compares the same node without and with the index; 50 is the largest
// size that has none.
BENCHMARK(BM_Find)->Args({8, 0})->Args({50, 0})->Args({51, 0})->Args({51, 1})->Args({500, 1})->Args({5000,
                                                                                                     1});

void BM_FindByName(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CData node = NodeOf(n);
  node.FindByName("");  // the index build is measured apart
  const size_t keys = std::min<size_t>(n, TokenTable::kCount - 1);
  std::vector<std::string> names;
  // Names are copied out beforehand, so the loop times the search without the fetch of the text.
  for (size_t i = 0; i < keys; ++i) names.emplace_back(TokenTable::Text(static_cast<Token>(1 + i)));
  for (auto _ : state)
    for (const auto& name : names) benchmark::DoNotOptimize(node.FindByName(name));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys));
}
BENCHMARK(BM_FindByName)->Arg(8)->Arg(50)->Arg(51)->Arg(500)->Arg(5000);

// An index stays with its node once built, so each iteration needs a fresh copy of a node that was
// never searched. The copy is made while the clock is stopped; the measured time is the build plus
// one lookup.
void BM_IndexBuild(benchmark::State& state) {
  const CData node = NodeOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    CData copy(node);
    state.ResumeTiming();
    benchmark::DoNotOptimize(copy.FindByName(""));
  }
}
// Sizes start at 51 because smaller nodes get no index.
BENCHMARK(BM_IndexBuild)->Arg(51)->Arg(500)->Arg(5000);

// ---- deep copy of config-like trees against nlohmann::json

// Children of ten mixed elements, nested two deep, until n elements.
CData ConfigTree(size_t n) {
  // The child itself counts as an element, followed by up to nine leaves. For n = 25 this gives
  // children of 10, 10 and 5 elements, the last being a node with four leaves.
  CData root;
  size_t added = 0;
  while (added < n) {
    CData& child = root.AddNode(zqlib::TokenId("Config"));
    ++added;
    for (int i = 0; i < 9 && added < n; ++i, ++added) {
      switch (i % 4) {
        case 0:
          child.AddInt(zqlib::TokenId("Width"), i);
          break;
        case 1:
          child.AddString(zqlib::TokenId("Name"), "a name of some length");
          break;
        case 2:
          child.AddDouble(zqlib::TokenId("Threshold"), 0.5 * i);
          break;
        default:
          child.AddBool(zqlib::TokenId("Enabled"), true);
          break;
      }
    }
  }
  return root;
}

nlohmann::json JsonTree(size_t n) {
  nlohmann::json root = nlohmann::json::array();
  size_t added = 0;
  while (added < n) {
    nlohmann::json child = nlohmann::json::object();
    ++added;
    for (int i = 0; i < 9 && added < n; ++i, ++added) {
      // A JSON object keeps one value per key, so each leaf takes its own token's text; repeating
      // a few names as ConfigTree does would overwrite earlier leaves and shrink the tree.
      const std::string key = std::string(TokenTable::Text(static_cast<Token>(100 + i)));
      switch (i % 4) {
        case 0:
          child[key] = i;
          break;
        case 1:
          child[key] = "a name of some length";
          break;
        case 2:
          child[key] = 0.5 * i;
          break;
        default:
          child[key] = true;
          break;
      }
    }
    root.push_back(std::move(child));
  }
  return root;
}

void BM_CDataDeepCopy(benchmark::State& state) {
  const CData tree = ConfigTree(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The copy is destroyed at the end of each iteration, so releasing the tree is timed along
    // with copying it. BM_JsonDeepCopy does the same.
    CData copy(tree);
    benchmark::DoNotOptimize(copy.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CDataDeepCopy)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

void BM_JsonDeepCopy(benchmark::State& state) {
  const nlohmann::json tree = JsonTree(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json copy(tree);
    benchmark::DoNotOptimize(copy.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonDeepCopy)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// ---- byte forms: tagged size, write and read; file form; JSON peers

// Element count of a config tree whose tagged form is about `bytes` long.
size_t ElementsFor(size_t bytes) {
  // Averages over a 1000-element tree, then divides. At 20 bytes per element, for example, 1 << 20
  // bytes would give 52428 elements, the fraction being cut off. The lower bound of 1 avoids an
  // empty tree for tiny sizes.
  const double perElement = ConfigTree(1000).GetTaggedSize() / 1000.0;
  return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(bytes) / perElement));
}

CData TreeForArgs(const benchmark::State& state) {
  // range(0): 0 config tree of range(1) bytes; 1 one string of range(1)
  // bytes; 2 one byte array of range(1) bytes.
  const size_t bytes = static_cast<size_t>(state.range(1));
  CData tree;
  // For kind 0 the encoded size is approximate, as it comes from an average; for the other kinds
  // the payload is exact and the encoding adds its own overhead.
  switch (state.range(0)) {
    case 0:
      return ConfigTree(ElementsFor(bytes));
    case 1:
      tree.AddString(zqlib::TokenId("Threshold"), std::string(bytes, 's'));
      break;
    default:
      tree.AddByteArray(zqlib::TokenId("Bits"), std::make_unique<CData::ByteArray>(bytes, uint8_t{7}));
      break;
  }
  return tree;
}

// Counts a child node as one element plus its contents, and leaves out the root. ConfigTree(25)
// gives 3 children and 9 + 9 + 4 leaves, which is 25 again.
size_t Elements(const CData& node) {
  size_t n = node.GetCount();
  for (const auto& e : node.Elements())
    if (e.value.GetType() == CData::kNode) n += Elements(*e.value.GetNode());
  return n;
}

void Rates(benchmark::State& state, size_t bytes, size_t items) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items));
}

// The mixed tree runs at 1 KiB, 10 KiB and 1 MiB, the single string and the single byte array at 1
// MiB.
void TreeArgs(benchmark::internal::Benchmark* b) {
  for (int64_t size : {1 << 10, 10 << 10, 1 << 20}) b->Args({0, size});
  for (int64_t kind : {1, 2}) b->Args({kind, 1 << 20});
}

void BM_TaggedSize(benchmark::State& state) {
  const CData tree = TreeForArgs(state);
  for (auto _ : state) benchmark::DoNotOptimize(tree.GetTaggedSize());
  Rates(state, tree.GetTaggedSize(), Elements(tree));
}
BENCHMARK(BM_TaggedSize)->Apply(TreeArgs);

void BM_TaggedWrite(benchmark::State& state) {
  const CData tree = TreeForArgs(state);
  std::vector<uint8_t> out(tree.GetTaggedSize());
  // The tree does not change, so the resize keeps the same length and causes no allocation; what
  // is timed is the size pass and the write.
  for (auto _ : state) {
    out.resize(tree.GetTaggedSize());  // both passes, as a blob write does
    benchmark::DoNotOptimize(tree.WriteTagged(out.data()));
  }
  Rates(state, out.size(), Elements(tree));
}
BENCHMARK(BM_TaggedWrite)->Apply(TreeArgs);

void BM_TaggedRead(benchmark::State& state) {
  const CData tree = TreeForArgs(state);
  std::vector<uint8_t> bytes(tree.GetTaggedSize());
  tree.WriteTagged(bytes.data());
  // One node receives each read, so from the second iteration on it still holds the previous tree
  // when the read begins.
  CData node;
  for (auto _ : state) node.ReadTagged(bytes.data(), bytes.size());
  Rates(state, bytes.size(), Elements(tree));
}
BENCHMARK(BM_TaggedRead)->Apply(TreeArgs);

void BM_FileFormSave(benchmark::State& state) {
  CDataDocument doc;
  doc.Root() = TreeForArgs(state);
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  // image and size are outputs; the size left by the last save sets the byte rate.
  for (auto _ : state) doc.SaveToMemory(image, size);
  Rates(state, size, Elements(doc.Root()));
}
BENCHMARK(BM_FileFormSave)->Apply(TreeArgs);

void BM_FileFormLoad(benchmark::State& state) {
  CDataDocument doc;
  doc.Root() = TreeForArgs(state);
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  // Saving first provides the bytes to load. The loads go back into the same document, so the
  // element count below is taken from the loaded tree.
  doc.SaveToMemory(image, size);
  for (auto _ : state) doc.LoadFromMemory(image.get(), size);
  Rates(state, size, Elements(doc.Root()));
}
BENCHMARK(BM_FileFormLoad)->Apply(TreeArgs);

nlohmann::json JsonForArgs(const benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(1));
  switch (state.range(0)) {
    case 0:
      // The element count is derived from CData's tagged form, so the JSON encodings come out at a
      // different length; the byte rates use their real sizes.
      return JsonTree(ElementsFor(bytes));
    case 1:
      return nlohmann::json{{"Text", std::string(bytes, 's')}};
    default:
      // The binary type is encoded as a byte string in CBOR and MessagePack; a plain vector would
      // become an array of numbers.
      return nlohmann::json{{"Bits", nlohmann::json::binary(std::vector<uint8_t>(bytes, 7))}};
  }
}

template <std::vector<uint8_t> (*To)(const nlohmann::json&)>
void JsonWrite(benchmark::State& state) {
  const nlohmann::json tree = JsonForArgs(state);
  size_t size = 0;
  for (auto _ : state) {
    const auto bytes = To(tree);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  // Kind 0 counts the elements JsonTree was asked for; the other kinds are objects with a single
  // field, so they count as one.
  Rates(state, size,
        static_cast<size_t>(state.range(0) == 0 ? ElementsFor(static_cast<size_t>(state.range(1))) : 1));
}

template <std::vector<uint8_t> (*To)(const nlohmann::json&), typename From>
void JsonRead(benchmark::State& state, From from) {
  // Encoding happens once, before the loop; parsing and the release of the parsed value are timed.
  const std::vector<uint8_t> bytes = To(JsonForArgs(state));
  for (auto _ : state) benchmark::DoNotOptimize(from(bytes));
  Rates(state, bytes.size(),
        static_cast<size_t>(state.range(0) == 0 ? ElementsFor(static_cast<size_t>(state.range(1))) : 1));
}

// These wrappers give the overloaded library functions one plain signature, which the To template
// parameter needs.
std::vector<uint8_t> ToCbor(const nlohmann::json& j) { return nlohmann::json::to_cbor(j); }
std::vector<uint8_t> ToMsgPack(const nlohmann::json& j) { return nlohmann::json::to_msgpack(j); }
void BM_JsonCborWrite(benchmark::State& s) { JsonWrite<ToCbor>(s); }
void BM_JsonMsgPackWrite(benchmark::State& s) { JsonWrite<ToMsgPack>(s); }
void BM_JsonCborRead(benchmark::State& s) {
  JsonRead<ToCbor>(s, [](const std::vector<uint8_t>& b) { return nlohmann::json::from_cbor(b); });
}
void BM_JsonMsgPackRead(benchmark::State& s) {
  JsonRead<ToMsgPack>(s, [](const std::vector<uint8_t>& b) { return nlohmann::json::from_msgpack(b); });
}
BENCHMARK(BM_JsonCborWrite)->Apply(TreeArgs);
BENCHMARK(BM_JsonMsgPackWrite)->Apply(TreeArgs);
BENCHMARK(BM_JsonCborRead)->Apply(TreeArgs);
BENCHMARK(BM_JsonMsgPackRead)->Apply(TreeArgs);

}  // namespace
