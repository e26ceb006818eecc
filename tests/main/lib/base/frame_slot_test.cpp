/*
 * Exercises the state, counters and plane entries of a frame slot, then the copying of a slot and
 * its packed header into a FrameRecord. The slot holds a pointer to the header and the record's
 * ranges point into the header bytes, so the header must outlive both.
 */
#include "main/lib/base/frame_slot.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zqlib {
namespace {

TEST(FrameSlot, StateLettersAndTexts) {
  const struct {
    unsigned state;
    char letter;
  } letters[] = {{0, '_'}, {1, 'F'}, {2, 'P'}, {3, 'R'}, {4, '#'}, {5, 'D'}, {6, 'U'}, {0xFFFFFFFFu, 'U'}};
  for (const auto& c : letters) EXPECT_EQ(FrameSlotStateLetter(c.state), c.letter) << c.state;

  FrameSlot slot;
  slot.SetState(kSlotReady);
  // B is set first because SetDirty(true) takes the dirty count from it.
  slot.SetB(1);
  slot.SetDirty(true);
  EXPECT_EQ(slot.ToString(), "READY  [dirty]");
  slot.SetDirty(false);
  slot.SetState(kSlotEmpty);
  EXPECT_EQ(slot.ToString(), "EMPTY ");
  slot.SetState(9);
  EXPECT_EQ(slot.ToString(), "Unkown ");
  slot.SetState(kSlotReadyDrop);
  EXPECT_EQ(slot.ToString(), "READY_DROP ");
}

TEST(FrameSlot, DirtyCountAndCounters) {
  FrameSlot slot;
  slot.SetB(2);
  EXPECT_EQ(slot.SetDirty(true), 2);
  // The count of 2 drops to 1 and reports true, then to 0 and reports false; a further call at 0
  // still reports false.
  EXPECT_TRUE(slot.CountDownDirty());
  EXPECT_FALSE(slot.CountDownDirty());
  EXPECT_FALSE(slot.CountDownDirty());
  EXPECT_FALSE(slot.IsDirty());
  slot.SetB(7);
  EXPECT_EQ(slot.SetDirty(false), 0);

  FrameSlotHeader header{};
  slot.SetHeader(&header);
  slot.SetPlane(3, 11, 12, 13, 14);
  slot.SetState(kSlotProcessing);
  slot.SetA(5);
  slot.SetC(6);
  slot.SetDirty(true);
  // Reset clears the state, A, B and the dirty count, but keeps C, the header pointer and the
  // planes.
  slot.Reset();
  EXPECT_EQ(slot.GetState(), 0);
  EXPECT_EQ(slot.GetA(), 0);
  EXPECT_EQ(slot.GetB(), 0);
  EXPECT_FALSE(slot.IsDirty());
  EXPECT_EQ(slot.GetC(), 6);
  EXPECT_FALSE(slot.IsCZero());
  EXPECT_EQ(slot.GetHeader(), &header);
  EXPECT_EQ(slot.GetPlaneP2(3), 13u);
  // B has no floor at zero: it goes to -1 and back.
  EXPECT_EQ(slot.DecrementB(), -1);
  EXPECT_EQ(slot.IncrementB(), 0);
}

TEST(FrameSlot, PlaneEntries) {
  FrameSlot slot;
  slot.SetPlane(0, 100, 1, 200, 2);
  slot.SetPlane(1, 300, 3, 400, 4);
  const FrameSlot::PlaneEntry* entry = slot.GetEntryData(1);
  EXPECT_EQ(entry, slot.GetEntryData(0) + 1);
  EXPECT_EQ(entry->p0, slot.GetPlaneP0(1));
  EXPECT_EQ(entry->p0, slot.GetPlane1P0());
  EXPECT_EQ(entry->p1, 3);
  EXPECT_EQ(slot.GetPlane1P2(), 400u);
  EXPECT_EQ(slot.GetPlane0P0(), 100u);
  EXPECT_EQ(slot.GetPlane0P2(), 200u);
}

// A header as the producer lays it out: bytes at the packed offsets.
struct PackedHeader {
  uint8_t bytes[sizeof(FrameSlotHeader)] = {};
  // Copies bytewise because offsets such as 22 and 26 are not aligned for an int32_t.
  void Put32(size_t at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
  const FrameSlotHeader* Get() const { return reinterpret_cast<const FrameSlotHeader*>(bytes); }
};

TEST(FrameRecord, FillsFromTheSlot) {
  PackedHeader header;
  header.Put32(0, 77);
  header.Put32(12, 640);
  header.Put32(16, 480);
  header.bytes[20] = 0x5A;
  // Plane 1 repeats the plane 0 fields 10 bytes further on: width at 22, height at 26 and its
  // range at 30.
  header.Put32(12 + 10, -320);
  header.Put32(16 + 10, 240);
  FrameSlot slot;
  slot.SetHeader(header.Get());
  slot.SetPlane(0, 1000, 0, 2000, 0);

  auto object = std::make_shared<int>(5);
  FrameRecord record;
  FrameRecord::SetFromSlot(record, slot, CFrameTimes{1, 2, 3}, object);
  EXPECT_EQ(record.frameCounter, 77);
  EXPECT_EQ(record.times, (CFrameTimes{1, 2, 3}));
  const FrameRecord::PlaneView& v0 = record.planes[0];
  EXPECT_EQ(v0.p0, 1000);
  EXPECT_EQ(v0.p2, 2000);
  EXPECT_EQ(v0.width, 640);
  EXPECT_EQ(v0.height, 480);
  EXPECT_EQ(v0.rangeBegin, header.bytes + 20);
  EXPECT_EQ(v0.rangeEnd - v0.rangeBegin, 1);
  EXPECT_EQ(*v0.rangeBegin, 0x5A);
  EXPECT_EQ(record.planes[1].width, -320);
  EXPECT_EQ(record.planes[1].rangeBegin, header.bytes + 30);
  EXPECT_EQ(object.use_count(), 2);

  // Hands the record its own pointer: the object must survive the refill with the count unchanged,
  // one owner being the test and one the record.
  FrameRecord::SetFromSlot(record, slot, CFrameTimes{}, record.shared);
  EXPECT_EQ(object.use_count(), 2);
  // A null pointer makes the record give up its share.
  FrameRecord::SetFromSlot(record, slot, CFrameTimes{}, nullptr);
  EXPECT_EQ(object.use_count(), 1);
}

}  // namespace
}  // namespace zqlib
