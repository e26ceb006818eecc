#pragma once
// The state record of one slot of a frame pipeline, the packed frame header it
// points at, and the frame record that the image data cache takes in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/lib/base/frame_times.h"

namespace zqlib {

#pragma pack(push, 1)
// Read-only here; laid out by the frame producer.
struct FrameSlotHeader {
  struct Plane {
    int32_t width;
    int32_t height;
    uint8_t planeByte;
    uint8_t reserved;
  };
  int32_t frameCounter;
  uint8_t reserved[8];
  Plane planes[5];
};
#pragma pack(pop)
static_assert(sizeof(FrameSlotHeader) == 62);
static_assert(offsetof(FrameSlotHeader, planes) == 12);

enum FrameSlotState : int32_t {
  kSlotEmpty = 0,
  kSlotFilling = 1,
  kSlotPostProc = 2,
  kSlotReady = 3,
  kSlotProcessing = 4,
  kSlotReadyDrop = 5,
};

// "EMPTY" .. "READY_DROP", "Unkown" for others.
const char* FrameSlotStateName(int32_t state);

// One letter per state ('_', 'F', 'P', 'R', '#', 'D'), 'U' for others.
char FrameSlotStateLetter(unsigned state);

class FrameSlot {
 public:
  struct PlaneEntry {
    uint64_t p0;
    int32_t p1;
    uint64_t p2;
    int32_t p3;
  };

  int GetState() const noexcept { return state_; }
  int GetA() const noexcept { return a_; }
  int GetB() const noexcept { return b_; }
  int GetC() const noexcept { return c_; }
  bool IsCZero() const noexcept { return c_ == 0; }
  bool IsDirty() const noexcept { return dirty_ != 0; }
  // "<state> [dirty]" with two blanks, or "<state> " when clean.
  std::string ToString() const;

  void SetState(int32_t v) noexcept { state_ = v; }
  void SetA(int32_t v) noexcept { a_ = v; }
  void SetB(int32_t v) noexcept { b_ = v; }
  void SetC(int32_t v) noexcept { c_ = v; }
  int IncrementB() noexcept { return ++b_; }
  int DecrementB() noexcept { return --b_; }
  // dirty := b when set, else 0; returns the new count.
  int SetDirty(bool dirty) noexcept { return dirty_ = dirty ? b_ : 0; }
  // Counts a dirty slot down by one; answers whether it is still dirty.
  bool CountDownDirty() noexcept;
  // state, a, b and dirty := 0; c, the header and the planes stay.
  void Reset() noexcept { state_ = a_ = b_ = dirty_ = 0; }

  void SetHeader(const FrameSlotHeader* header) noexcept { header_ = header; }
  const FrameSlotHeader* GetHeader() const noexcept { return header_; }

  // Plane indexes run 0 to 4 and are not checked.
  void SetPlane(int32_t index, uint64_t p0, int32_t p1, uint64_t p2, int32_t p3) noexcept {
    planes_[index] = {p0, p1, p2, p3};
  }
  const PlaneEntry* GetEntryData(int32_t index) const noexcept { return &planes_[index]; }
  uint64_t GetPlaneP0(int32_t index) const noexcept { return planes_[index].p0; }
  uint64_t GetPlaneP2(int32_t index) const noexcept { return planes_[index].p2; }
  uint64_t GetPlane0P0() const noexcept { return planes_[0].p0; }
  uint64_t GetPlane0P2() const noexcept { return planes_[0].p2; }
  uint64_t GetPlane1P0() const noexcept { return planes_[1].p0; }
  uint64_t GetPlane1P2() const noexcept { return planes_[1].p2; }

 private:
  const FrameSlotHeader* header_ = nullptr;
  PlaneEntry planes_[5] = {};
  int32_t state_ = 0;
  int32_t a_ = 0;
  int32_t b_ = 0;
  int32_t dirty_ = 0;
  int32_t c_ = 0;
};

struct FrameRecord {
  struct PlaneView {
    int64_t p0 = 0;
    int64_t p2 = 0;
    int64_t width = 0;
    int64_t height = 0;
    const uint8_t* rangeBegin = nullptr;
    const uint8_t* rangeEnd = nullptr;
  };

  // Fills the record from the slot's header and planes. The slot's header
  // must be set.
  static void SetFromSlot(FrameRecord& record, const FrameSlot& slot, const CFrameTimes& times,
                          const std::shared_ptr<void>& shared);

  int32_t frameCounter = 0;
  CFrameTimes times;
  PlaneView planes[5];
  std::shared_ptr<void> shared;
};

}  // namespace zqlib
