#pragma once
// Results of the first-generation zone detectors for their overlay tests:
// point lists, figure items, the overlay made through the registry, and the
// device's render state.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {

// Appends one item per point ("X", "Y") to AList.
inline void AddPoints(const IZQDataPtr& AList, std::initializer_list<TPoint> APoints) {
  for (const TPoint& p : APoints) {
    IZQDataPtr item = AList->AddZQData();
    item->WriteInteger("X", p.X);
    item->WriteInteger("Y", p.Y);
  }
}

// A figure item with its box in virtual coordinates.
inline IZQDataPtr AddFigureItem(const IZQDataPtr& AList, const TRect& ABox) {
  IZQDataPtr item = AList->AddZQData();
  item->WriteInteger("X1", ABox.Left);
  item->WriteInteger("Y1", ABox.Top);
  item->WriteInteger("X2", ABox.Right);
  item->WriteInteger("Y2", ABox.Bottom);
  return item;
}

// The overlay of AResult as class T (through the registry, as a frame makes
// it); fails the test when the registry makes no T.
template <class T>
std::shared_ptr<T> MakeOverlay(const IZQDataPtr& AResult) {
  InitializeOverlayUnits();
  const IZQMotionInfoPtr info = CreateMotionInfo(AResult, TFakeVideoFrame::Create(64, 48));
  EXPECT_TRUE(info);
  if (!info) return nullptr;
  auto object = std::dynamic_pointer_cast<T>(info);
  EXPECT_TRUE(object) << info->GetClassName();
  return object;
}

inline uint32_t RenderState(TOverlayTestDevice& ADevice, D3DRENDERSTATETYPE AState) {
  uint32_t value = 0;
  ADevice.DirectX().D3DDevice()->GetRenderState(AState, &value);
  return value;
}

// Clears bit 4 of DisplayFeatures for its scope.
class THiddenOverlays {
 public:
  THiddenOverlays() : FSaved(DisplayFeatures) { DisplayFeatures = uint16_t(DisplayFeatures & ~(1u << 4)); }
  ~THiddenOverlays() { DisplayFeatures = FSaved; }
  THiddenOverlays(const THiddenOverlays&) = delete;
  THiddenOverlays& operator=(const THiddenOverlays&) = delete;

 private:
  uint16_t FSaved;
};

}  // namespace duzudora::test
