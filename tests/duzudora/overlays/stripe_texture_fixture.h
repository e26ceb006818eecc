#pragma once
// The device's traffic stripe texture for the striped zone tests: stripes 40
// texels wide, the left half white, the right half black.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "tests/duzudora/video/picture_files.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {

// Loads the stripes into ADevice from a client data file of their own.
inline void LoadTrafficStripes(TOverlayTestDevice& ADevice) {
  ClientDataFolderScope folder;
  std::vector<uint8_t> stripes = SolidDds(0xFFFFFFFFu, 40, 40);
  for (size_t y = 0; y < 40; ++y)
    for (size_t x = 20; x < 40; ++x)
      for (size_t k = 0; k < 3; ++k) stripes[128 + (y * 40 + x) * 4 + k] = 0;
  IZQDataPtr resources = CreateZQData();
  resources->WriteZQData("Pictures")->AddZQData(PictureData("TrafficStripePattern", ".dds", stripes));
  resources->SaveToEncryptedFile((folder.Folder / "ClientData.zqe").string(), TestDataKey());
  ADevice.DirectX().LoadTextures(false);
}

}  // namespace duzudora::test
