// One OSD frame: EmitFrame of a tree whose nodes each hold a text and a
// script of 20 commands (kept across frames), for 50 and 200 nodes; a frame
// has 33 ms. The peer builds the same document with nlohmann::json (script
// bytes as binary) and encodes it to CBOR. Rates count nodes per second.
#include <benchmark/benchmark.h>

#ifdef DUZ_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#include <string>
#include <vector>

#include "main/lib/base/osd/osd.h"

namespace {

using namespace zqlib;

constexpr int kCommandsPerNode = 20;

void FillNode(COsdNode& n, int i) {
  n.messages.SetText(("Object " + std::to_string(i) + ": 3 alarms").c_str());
  n.layer.SetClearOnNewFrame(false);
  for (int k = 0; k < kCommandsPerNode; ++k) {
    const CPoint p{i * 8 + k, k * 16};
    if (k % 2) {
      n.layer.AddLine(p, CPoint{p.x + 30, p.y + 20}, uint8_t{2});
    } else {
      n.layer.AddRect(CDrawRect{p.x, p.y, 40, 30}, uint32_t{0xFF00FF00});
    }
  }
}

// Node i > 0 hangs below node (i - 1) / 4; node 0 is the root.
void BuildTree(COsdTree& tree, int count) {
  std::vector<COsdNode*> nodes{&tree};
  FillNode(tree, 0);
  for (int i = 1; i < count; ++i) {
    COsdNode* n =
        COsdNode::GetOrCreateChild(nodes[static_cast<size_t>((i - 1) / 4)], "node" + std::to_string(i));
    FillNode(*n, i);
    nodes.push_back(n);
  }
}

void Ours_EmitFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  COsdTree tree;
  BuildTree(tree, count);
  int64_t t = 0;
  for (auto _ : state) {
    CData out = tree.EmitFrame(CFrameTimes{t, t, t});
    benchmark::DoNotOptimize(out);
    t += 40;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(Ours_EmitFrame)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

#ifdef DUZ_HAVE_NLOHMANN_JSON
struct Doc {
  std::string name;
  std::string text;
  std::vector<uint8_t> script;
  std::vector<Doc*> children;
};

nlohmann::json NodeJson(const Doc& d) {
  nlohmann::json node;
  node["D"] = {{"Str", d.text}, {"Buf", nlohmann::json::binary(d.script)}, {"Dx", 640}};
  node["Name"] = d.name;
  if (!d.children.empty()) {
    nlohmann::json cdn = nlohmann::json::array();
    for (const Doc* c : d.children) cdn.push_back(NodeJson(*c));
    node["Cdn"] = std::move(cdn);
  }
  return node;
}

void Json_EmitFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  COsdTree tree;
  BuildTree(tree, count);
  // The same content as plain structures, so the peer only builds and encodes.
  std::vector<Doc> docs(static_cast<size_t>(count));
  std::list<COsdNode*> all;
  tree.GetAllNodes(all);
  std::vector<COsdNode*> order(all.begin(), all.end());
  for (size_t i = 0; i < order.size(); ++i) {
    docs[i].name = order[i]->name;
    order[i]->messages.GetText(docs[i].text);
    docs[i].script = order[i]->layer.Script();
    for (COsdNode* c : order[i]->children) {
      for (size_t j = 0; j < order.size(); ++j) {
        if (order[j] == c) docs[i].children.push_back(&docs[j]);
      }
    }
  }
  int64_t t = 0;
  for (auto _ : state) {
    nlohmann::json frame;
    frame["FrameInfo"] = {{"Osd", NodeJson(docs[0])}, {"Timestamp", t + 11644473600000}};
    std::vector<uint8_t> bytes = nlohmann::json::to_cbor(frame);
    benchmark::DoNotOptimize(bytes);
    t += 40;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(Json_EmitFrame)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
