#pragma once
// Fixtures of the device display tests: command buffers written in hex and
// display nodes as a device sends them.
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_mem.h"

namespace duzudora::test {

// Blanks are ignored: "0a00 0100" is four bytes.
inline std::vector<uint8_t> Hex(const std::string& AText) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : AText)
    if (c != ' ') digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline IZQMemPtr Mem(const std::vector<uint8_t>& ABytes) {
  IZQMemPtr mem = GetDefaultZQMem();
  WriteToZQMem(mem, ABytes.data(), int32_t(ABytes.size()));
  return mem;
}

// Writes one display node into ANode: its name, frame width, commands (hex)
// and text; children go to AddChild.
inline void FillOSDNode(const IZQDataPtr& ANode, const std::string& AName, int32_t ADx,
                        const std::string& AHex, const std::string& AText = "") {
  ANode->WriteString("Name", AName);
  IZQDataPtr d = ANode->WriteZQData("D");
  d->WriteInteger("Dx", ADx);
  if (!AHex.empty()) d->WriteZQMem("Buf", Mem(Hex(AHex)));
  if (!AText.empty()) d->WriteString("Str", AText);
}

inline IZQDataPtr AddOSDChild(const IZQDataPtr& AParent, const std::string& AName, int32_t ADx,
                              const std::string& AHex, const std::string& AText = "") {
  IZQDataPtr children = AParent->Exists("Cdn") ? AParent->ReadZQData("Cdn") : AParent->WriteZQData("Cdn");
  IZQDataPtr child = children->AddZQData();
  FillOSDNode(child, AName, ADx, AHex, AText);
  return child;
}

}  // namespace duzudora::test
