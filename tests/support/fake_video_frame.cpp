/*
 * Creates the frame first and wires its record afterwards, since the record's lock and request
 * handler come from the finished object.
 */
#include "tests/support/fake_video_frame.h"

#include "duzudora/core/zq_method.h"

namespace duzudora::test {

std::shared_ptr<TFakeVideoFrame> TFakeVideoFrame::Create(int32_t ARotatedWidth, int32_t ARotatedHeight,
                                                         TZQRotationType ARotateType) {
  auto frame = std::make_shared<TFakeVideoFrame>();
  frame->RotatedWidth = ARotatedWidth;
  frame->RotatedHeight = ARotatedHeight;
  frame->RotateType = ARotateType;
  frame->FMotionInfos.SetLock(frame->FLock.get());
  // Binds a plain pointer, which adds no owner. The handler calls shared_from_this, which works
  // because make_shared already owns the frame.
  frame->FMotionInfos.SetOnRequestVideoFrame(BindMethod<&TFakeVideoFrame::RequestVideoFrame>(frame.get()));
  return frame;
}

}  // namespace duzudora::test
