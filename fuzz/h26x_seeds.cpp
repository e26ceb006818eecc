// Writes the seeds of the h26x_decode fuzz target into the folder given:
// short pieces of H.264 and HEVC streams made by libx264 and libx265, in the
// target's input form. Run by hand when the seeds are to be made anew.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoded_video.h"

namespace {

using zqtest::TEncodedPacket;

void Write(const std::string& APath, uint8_t AHeader, const std::vector<TEncodedPacket>& APackets) {
  std::vector<uint8_t> bytes{AHeader};
  for (const TEncodedPacket& p : APackets) {
    const size_t word = std::min<size_t>(p.Bytes.size(), 0x7FFF) | (p.Key ? 0x8000 : 0);
    bytes.push_back(uint8_t(word));
    bytes.push_back(uint8_t(word >> 8));
    bytes.insert(bytes.end(), p.Bytes.begin(), p.Bytes.begin() + ptrdiff_t(word & 0x7FFF));
  }
  FILE* f = std::fopen(APath.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  for (const char* encoder : {"libx264", "libx265"}) {
    const bool hevc = std::string(encoder) == "libx265";
    const std::string name = hevc ? "hevc" : "h264";
    for (int bFrames : {0, 2}) {
      zqtest::TStreamRequest r;
      r.Encoder = encoder;
      r.Width = 32;
      r.Height = 32;
      r.Pictures = 8;
      r.KeyInterval = 4;
      r.BFrames = bFrames;
      r.Quantiser = 30;
      const zqtest::TEncodedStream s = zqtest::EncodeStream(r);
      if (s.Packets.size() < 8) return 1;
      const std::string kind = bFrames ? "_bframes" : "_ip";
      const uint8_t codec = hevc ? 1 : 0;
      Write(folder + "/" + name + kind, codec, s.Packets);
      // Turned and converted, the key frame's packet cut short.
      std::vector<TEncodedPacket> cut(s.Packets.begin(), s.Packets.begin() + 5);
      cut[4].Bytes.resize(cut[4].Bytes.size() / 2);
      Write(folder + "/" + name + kind + "_cut_rotated", uint8_t(codec | 2 << 1 | 8), cut);
      // A new picture size from the second group of pictures on.
      r.Width = 48;
      r.Height = 16;
      const zqtest::TEncodedStream wide = zqtest::EncodeStream(r);
      if (wide.Packets.size() < 8) return 1;
      std::vector<TEncodedPacket> resized(s.Packets.begin(), s.Packets.begin() + 4);
      resized.insert(resized.end(), wide.Packets.begin() + 4, wide.Packets.end());
      Write(folder + "/" + name + kind + "_resized", uint8_t(codec | 1 << 1), resized);
    }
  }
  return 0;
}
