/*
 * Turns slot states into text, counts down a slot's dirty mark and copies a slot into a frame
 * record. The record joins the slot's plane entries with the sizes from its header; the times and
 * the shared object come from the caller.
 */
#include "main/lib/base/frame_slot.h"

#include <cstdio>

namespace zqlib {

const char* FrameSlotStateName(int32_t state) {
  switch (state) {
    case kSlotEmpty:
      return "EMPTY";
    case kSlotFilling:
      return "FILLING";
    case kSlotPostProc:
      return "POSTPROC";
    case kSlotReady:
      return "READY";
    case kSlotProcessing:
      return "PROCESSING";
    case kSlotReadyDrop:
      return "READY_DROP";
    default:
      return "Unkown";  // the established text, typo included
  }
}

char FrameSlotStateLetter(unsigned state) {
  switch (state) {
    case kSlotEmpty:
      return '_';
    case kSlotFilling:
      return 'F';
    case kSlotPostProc:
      return 'P';
    case kSlotReady:
      return 'R';
    case kSlotProcessing:
      return '#';
    case kSlotReadyDrop:
      return 'D';
    default:
      return 'U';
  }
}

std::string FrameSlot::ToString() const {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s %s", FrameSlotStateName(state_), dirty_ != 0 ? " [dirty]" : "");
  return buf;
}

// SetDirty loads the counter with b, so with b at 2 the first call answers true and the second
// false. At zero the counter stays put instead of going negative.
bool FrameSlot::CountDownDirty() noexcept {
  if (dirty_ != 0) --dirty_;
  return dirty_ != 0;
}

void FrameRecord::SetFromSlot(FrameRecord& record, const FrameSlot& slot, const CFrameTimes& times,
                              const std::shared_ptr<void>& shared) {
  const FrameSlotHeader* header = slot.GetHeader();
  for (int32_t i = 0; i < 5; ++i) {
    const FrameSlot::PlaneEntry* entry = slot.GetEntryData(i);
    const FrameSlotHeader::Plane& plane = header->planes[i];
    PlaneView& view = record.planes[i];
    view.p0 = static_cast<int64_t>(entry->p0);
    view.p2 = static_cast<int64_t>(entry->p2);
    view.width = plane.width;
    view.height = plane.height;
    // The range covers one byte inside the header itself, not a copy, so the header must stay
    // alive while the range is in use.
    view.rangeBegin = &plane.planeByte;
    view.rangeEnd = view.rangeBegin + 1;
  }
  record.frameCounter = header->frameCounter;
  record.times = times;
  record.shared = shared;  // no change when it already shares the object
}

}  // namespace zqlib
