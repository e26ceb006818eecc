#pragma once
// Pieces of first-generation results as cameras send them, for the overlay
// tests: tracker figures, point lists and a frame whose tracker result
// holds given figures.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {

// A tracked figure item of a tracker's "Figures" list, box in virtual units.
inline IZQDataPtr AddTrackerFigure(const IZQDataPtr& AFigures, int64_t AID, TRect ABox) {
  IZQDataPtr item = AFigures->AddZQData();
  item->WriteInt64("ID", AID);
  item->WriteBoolean("Tracked", true);
  IZQDataPtr box = item->ReadZQData("BoundingBox");
  box->WriteInteger("X1", ABox.Left);
  box->WriteInteger("Y1", ABox.Top);
  box->WriteInteger("X2", ABox.Right);
  box->WriteInteger("Y2", ABox.Bottom);
  return item;
}

// One "X", "Y" item per point.
inline void AddPoints(const IZQDataPtr& AList, std::initializer_list<TPoint> APoints) {
  for (const TPoint& p : APoints) {
    IZQDataPtr item = AList->AddZQData();
    item->WriteInteger("X", p.X);
    item->WriteInteger("Y", p.Y);
  }
}

// A frame of 640 x 480 whose "Tracker" result holds AFigures (ID, box).
struct TTrackerFigureSpec {
  int64_t ID;
  TRect Box;
};
inline std::shared_ptr<TFakeVideoFrame> FrameWithTracker(std::initializer_list<TTrackerFigureSpec> AFigures) {
  auto frame = TFakeVideoFrame::Create();
  TResultTree tracker("Tracker");
  const IZQDataPtr figures = tracker.Child("TrackInfo")->ReadZQData("Figures");
  for (const TTrackerFigureSpec& f : AFigures) AddTrackerFigure(figures, f.ID, f.Box);
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  return frame;
}

}  // namespace duzudora::test
