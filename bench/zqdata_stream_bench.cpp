// ZQData writer and reader throughput (bytes and items per second) for 100
// small named items, a nested reply-like tree and large raw blocks, plus
// GetStreamSize; msgpack-c packs and unpacks the same values as a map of the
// same shape in the same program (unpacking copies strings into its zone, as
// our reader copies them into the items). ratio_main.cpp prints our rate over
// the peer's per shape.
#include <benchmark/benchmark.h>

#include <msgpack.hpp>

#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"

namespace {

using namespace duzudora;

// --- the three shapes, as ZQData and as msgpack ---

IZQDataPtr SmallItems() {
  IZQDataPtr data = CreateZQData();
  for (int i = 0; i < 100; ++i) {
    const std::string name = "Item" + std::to_string(i);
    switch (i % 4) {
      case 0:
        data->WriteInteger(name, i * 1000);
        break;
      case 1:
        data->WriteString(name, "value " + std::to_string(i));
        break;
      case 2:
        data->WriteDouble(name, i * 0.5);
        break;
      default:
        data->WriteBoolean(name, true);
        break;
    }
  }
  return data;
}

// The peer packs ready-made strings, as ours are already in the container.
struct SmallTexts {
  std::vector<std::string> names, values;
  SmallTexts() {
    for (int i = 0; i < 100; ++i) {
      names.push_back("Item" + std::to_string(i));
      values.push_back("value " + std::to_string(i));
    }
  }
};

void PackSmallItems(msgpack::packer<msgpack::sbuffer>& pk) {
  static const SmallTexts texts;
  pk.pack_map(100);
  for (int i = 0; i < 100; ++i) {
    pk.pack(texts.names[i]);
    switch (i % 4) {
      case 0:
        pk.pack(i * 1000);
        break;
      case 1:
        pk.pack(texts.values[i]);
        break;
      case 2:
        pk.pack(i * 0.5);
        break;
      default:
        pk.pack(true);
        break;
    }
  }
}

// A discovery reply: a few header items and a list of 32 devices.
IZQDataPtr ReplyTree() {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("MessageID", 12345);
  data->WriteString("ReplyIP", "239.255.254.3");
  data->WriteInteger("ReplyUDP", 50000);
  IZQDataPtr devices = data->WriteZQData("Data");
  for (int d = 0; d < 32; ++d) {
    IZQDataPtr dev = devices->AddZQData();
    dev->WriteString("MAC", "00-11-22-33-44-" + std::to_string(d));
    dev->WriteString("IP", "192.168.0." + std::to_string(d));
    dev->WriteString("Mask", "255.255.255.0");
    dev->WriteString("Gateway", "192.168.0.1");
    dev->WriteBoolean("DHCP", d % 2 == 0);
    dev->WriteInteger("Port", 80);
    dev->WriteText("Name", u"Camera " + std::u16string(1, char16_t(u'A' + d % 26)));
    dev->WriteString("Product", "QVR-2000");
  }
  return data;
}

struct ReplyTexts {
  std::vector<std::string> macs, ips, names;
  ReplyTexts() {
    for (int d = 0; d < 32; ++d) {
      macs.push_back("00-11-22-33-44-" + std::to_string(d));
      ips.push_back("192.168.0." + std::to_string(d));
      names.push_back(std::string("Camera ") + char('A' + d % 26));
    }
  }
};

void PackReplyTree(msgpack::packer<msgpack::sbuffer>& pk) {
  static const ReplyTexts texts;
  pk.pack_map(4);
  pk.pack("MessageID");
  pk.pack(12345);
  pk.pack("ReplyIP");
  pk.pack("239.255.254.3");
  pk.pack("ReplyUDP");
  pk.pack(50000);
  pk.pack("Data");
  pk.pack_array(32);
  for (int d = 0; d < 32; ++d) {
    pk.pack_map(8);
    pk.pack("MAC");
    pk.pack(texts.macs[d]);
    pk.pack("IP");
    pk.pack(texts.ips[d]);
    pk.pack("Mask");
    pk.pack("255.255.255.0");
    pk.pack("Gateway");
    pk.pack("192.168.0.1");
    pk.pack("DHCP");
    pk.pack(d % 2 == 0);
    pk.pack("Port");
    pk.pack(80);
    pk.pack("Name");
    pk.pack(texts.names[d]);
    pk.pack("Product");
    pk.pack("QVR-2000");
  }
}

const std::vector<uint8_t>& Block() {
  static const std::vector<uint8_t> block(1 << 20, 0x5A);
  return block;
}

IZQDataPtr RawBlocks() {
  IZQDataPtr data = CreateZQData();
  for (int i = 0; i < 4; ++i) data->WriteRawData("Block" + std::to_string(i), Block());
  return data;
}

// Four distinct source blocks, as our container holds four blocks of its own
// (one block packed four times would be read from cache after the first).
void PackRawBlocks(msgpack::packer<msgpack::sbuffer>& pk) {
  static const std::vector<std::string> names = {"Block0", "Block1", "Block2", "Block3"};
  static const std::vector<std::vector<uint8_t>> blocks(4, Block());
  pk.pack_map(4);
  for (int i = 0; i < 4; ++i) {
    pk.pack(names[i]);
    pk.pack_bin(static_cast<uint32_t>(blocks[i].size()));
    pk.pack_bin_body(reinterpret_cast<const char*>(blocks[i].data()),
                     static_cast<uint32_t>(blocks[i].size()));
  }
}

using MakeFn = IZQDataPtr (*)();
using PackFn = void (*)(msgpack::packer<msgpack::sbuffer>&);
struct Shape {
  MakeFn make;
  PackFn pack;
  int64_t items;
};
const Shape kShapes[] = {{SmallItems, PackSmallItems, 100},
                         {ReplyTree, PackReplyTree, 3 + 1 + 32 + 32 * 8},
                         {RawBlocks, PackRawBlocks, 4}};

void Report(benchmark::State& state, size_t bytes, int64_t items) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * items);
}

void Ours_Write(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  IZQDataPtr data = shape.make();
  size_t bytes = 0;
  for (auto _ : state) {
    TBytes out = data->SaveToBytes();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, bytes, shape.items);
}

void Ours_Read(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const TBytes stream = shape.make()->SaveToBytes();
  IZQDataPtr data = CreateZQData();
  for (auto _ : state) {
    data->LoadFromBytes(stream);
    benchmark::DoNotOptimize(data->GetCount());
  }
  Report(state, stream.size(), shape.items);
}

void Ours_StreamSize(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  IZQDataPtr data = shape.make();
  for (auto _ : state) benchmark::DoNotOptimize(data->GetStreamSize());
  state.SetItemsProcessed(state.iterations() * shape.items);
}

void Msgpack_Write(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  size_t bytes = 0;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    shape.pack(pk);
    bytes = buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state, bytes, shape.items);
}

void Msgpack_Read(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> pk(buffer);
  shape.pack(pk);
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(handle.get().type);
  }
  Report(state, buffer.size(), shape.items);
}

// Arg: 0 small named items, 1 reply-like tree, 2 large raw blocks.
#define DUZ_SHAPES(f) BENCHMARK(f)->DenseRange(0, 2)
DUZ_SHAPES(Ours_Write);
DUZ_SHAPES(Msgpack_Write);
DUZ_SHAPES(Ours_Read);
DUZ_SHAPES(Msgpack_Read);
DUZ_SHAPES(Ours_StreamSize);

}  // namespace
