/*
 * Checks the two crossing counters, the plain people counter and the object counter that splits
 * its figures by class, from the result tree to the pixels drawn. Most tests fill a tree, build
 * the overlay through the registered factory and compare its label or block texts. The drawing
 * tests render to a small device and use SidesOf to find the text on either side of the line.
 */
#include "duzudora/overlays/zq_people_counter_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "tests/duzudora/overlays/first_generation_results.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"

namespace duzudora::test {
namespace {

// Goes through the registry by the key in the tree, so the units have to be initialized first;
// repeating that for every overlay adds nothing. T may be a class or an interface. The cast gives
// null when the key made something else, so callers assert on the result before using it.
template <class T>
std::shared_ptr<T> MakeCounterInfo(const TResultTree& ATree) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<T>(CreateMotionInfo(ATree.Item(), nullptr));
}

// Shows the figure options a counter starts with.
template <class T>
struct TOptionsProbe : T {
  using T::T;
  // The base depends on T, so the member is only found through this->.
  TZQRenderFigureOptions Options() const { return this->FFigureRenderOptions; }
};

TEST(PeopleCounterInfoTest, CountsLabelledOutAndIn) {
  // Counts come under OUT and IN or under RTL and LTR. OUT wins when both are there: -2 beside an
  // RTL of 7 reads "OUT:-2". A count that is zero or absent leaves the bare label, while a
  // negative one is printed.
  const struct {
    std::vector<std::pair<const char*, int32_t>> Crossings;
    const char* Out;
    const char* In;
  } cases[] = {
      {{{"OUT", 5}, {"IN", 0}}, "OUT:5", "IN"},
      {{{"RTL", 7}, {"LTR", 8}}, "OUT:7", "IN:8"},
      {{{"OUT", -2}, {"RTL", 7}}, "OUT:-2", "IN"},
  };
  for (const auto& c : cases) {
    TResultTree tree("AlarmDetectorPeopleCounter");
    for (const auto& [name, value] : c.Crossings) tree.Child("Crossings")->WriteInteger(name, value);
    auto counter = MakeCounterInfo<TZQPeopleCounterInfo>(tree);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->GetClassName(), "AlarmDetectorPeopleCounter");
    EXPECT_EQ(counter->CountLabel(true), c.Out);
    EXPECT_EQ(counter->CountLabel(false), c.In);
  }
  // A result without any "Crossings" still makes a counter, and one that also answers the tripwire
  // interface.
  TResultTree plain("AlarmDetectorPeopleCounter");
  plain.Integer("Other", 1);
  EXPECT_NE(std::dynamic_pointer_cast<IZQTripWireInfo>(MakeCounterInfo<IZQPeopleCounterInfo>(plain)),
            nullptr);
  EXPECT_TRUE(MotionInfoClassOf<TZQObjectCounterInfo>()->SupportIntelliZoom());
}

TEST(PeopleCounterInfoTest, NewCountersLeaveObjectTypesOff) {
  TResultTree tree("AlarmDetectorPeopleCounter");
  tree.Integer("Other", 1);
  // Built directly instead of through MakeCounterInfo, because the factory knows only the
  // registered classes and not the probe derived from them.
  TOptionsProbe<TZQPeopleCounterInfo> people(tree.Item(), nullptr);
  TOptionsProbe<TZQObjectCounterInfo> objects(tree.Item(), nullptr);
  EXPECT_FALSE(people.Options().Contains(TZQRenderFigureOption::rfoObjectType));
  EXPECT_FALSE(objects.Options().Contains(TZQRenderFigureOption::rfoObjectType));
  // Switching the option on shows that it was merely off at the start and can still be set.
  objects.SetRenderFigureOption(TZQRenderFigureOption::rfoObjectType, true);
  EXPECT_TRUE(objects.Options().Contains(TZQRenderFigureOption::rfoObjectType));
}

TEST(ObjectCounterInfoTest, BlocksPerClassOrTheirSum) {
  TResultTree none("AlarmDetectorObjectCounter");
  none.Integer("Other", 1);
  auto empty = MakeCounterInfo<TZQObjectCounterInfo>(none);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetClassName(), "AlarmDetectorObjectCounter");
  // Classes without a count are listed as 0, so a block has its heading and four lines whatever
  // the result holds.
  EXPECT_EQ(empty->CountBlock(true), "OUT\r\nHuman : 0\r\nVehicle : 0\r\nSmall Object : 0\r\nOther : 0");
  EXPECT_EQ(empty->CountBlock(false), "IN\r\nHuman : 0\r\nVehicle : 0\r\nSmall Object : 0\r\nOther : 0");
  empty->SetShowDetails(false);
  EXPECT_EQ(empty->CountBlock(true), "All OUT : 0");
  EXPECT_EQ(empty->CountBlock(false), "All IN : 0");

  TResultTree tree("AlarmDetectorObjectCounter");
  const IZQDataPtr c = tree.Child("Crossings");
  c->WriteInteger("Out_Human", 3);
  c->WriteInteger("Out_Vehicle", 1);
  c->WriteInteger("Out_Other", 2);
  c->WriteInteger("In_SmallObject", 4);
  // Chosen to overflow the total: 4 + 2147483647 is 2147483651, which wraps to -2147483645 in 32
  // bits.
  c->WriteInteger("In_Other", INT32_MAX);
  c->WriteInteger("OUT", 5);  // not read by the object counter
  auto counter = MakeCounterInfo<IZQObjectCounterInfo>(tree);
  ASSERT_NE(counter, nullptr);
  // The factory result is held as an interface here; GetSelf leads back to the object whose
  // CountBlock is wanted.
  auto* object = dynamic_cast<TZQObjectCounterInfo*>(counter->GetSelf());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->CountBlock(true), "OUT\r\nHuman : 3\r\nVehicle : 1\r\nSmall Object : 0\r\nOther : 2");
  EXPECT_EQ(object->Data().TripCountLeft(), 0);
  counter->SetShowDetails(false);
  // 3 + 1 + 2 = 6; the plain "OUT" of 5 has no part in it.
  EXPECT_EQ(object->CountBlock(true), "All OUT : 6");
  EXPECT_EQ(object->CountBlock(false), "All IN : -2147483645");  // 32-bit sum
}

// Bounds of the pixels of AColor above and below row AY.
void SidesOf(const TOverlayTestDevice& ADevice, int32_t AY, TRect& AAbove, TRect& ABelow) {
  // Starts both bounds inside out, so the first pixel found sets all four edges. A side without
  // text keeps Left greater than Right, which callers check before they trust the bounds.
  AAbove = ABelow = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < ADevice.Height(); ++y) {
    for (int32_t x = 0; x < ADevice.Width(); ++x) {
      // Only the text border colour counts, and row AY itself belongs to neither side.
      if (ADevice.Pixel(x, y) != kTextBorder || y == AY) continue;
      TRect& r = y < AY ? AAbove : ABelow;
      r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x), std::max(r.Bottom, y)};
    }
  }
}

TEST(ObjectCounterInfoTest, TextsBesideTheLineByTheirSize) {
  TOverlayTestDevice device(400, 300);
  ASSERT_TRUE(device.Valid());
  TResultTree tree("AlarmDetectorObjectCounter");
  tree.Child("Crossings")->WriteInteger("Out_Human", 123456789);
  auto counter = MakeCounterInfo<TZQObjectCounterInfo>(tree);
  ASSERT_NE(counter, nullptr);
  // With details off each text is a single line, "All OUT : 123456789" against "All IN : 0", so
  // the width alone tells which is which.
  counter->SetShowDetails(false);

  // The longer OUT text lies on the side of (V.y, -V.x).
  for (const bool leftToRight : {true, false}) {
    SCOPED_TRACE(leftToRight);
    device.Clear(kBlack);
    const TPoint a{100, 200}, b{300, 200};
    counter->ShowCounters(device.DirectX(), leftToRight ? a : b, leftToRight ? b : a);
    TRect above, below;
    SidesOf(device, 200, above, below);
    ASSERT_LE(above.Left, above.Right);
    ASSERT_LE(below.Left, below.Right);
    EXPECT_LT(above.Bottom, 200);
    EXPECT_GT(below.Top, 200);
    // Drawn left to right, V is (200, 0) and (V.y, -V.x) is (0, -200), which points up, so the
    // wide OUT text is above. Swapping the ends turns V round and puts it below.
    EXPECT_EQ(above.Width() > below.Width(), leftToRight);
  }

  device.Clear(kBlack);
  // Equal ends give a line without direction, hence no side to put a text on, and nothing is
  // drawn.
  counter->ShowCounters(device.DirectX(), {150, 200}, {150, 200});
  EXPECT_EQ(device.CountPixels(kTextBorder), 0);
}

TEST(ObjectCounterInfoTest, DrawPlacesFiveLineBlocksClearOfTheLine) {
  TOverlayTestDevice device(400, 300);
  ASSERT_TRUE(device.Valid());
  // Screen (100, 150) to (300, 150).
  TResultTree tree("AlarmDetectorObjectCounter");
  // Virtual units run to 16384 across the width and y uses the same scale: 4096 * 400 / 16384 =
  // 100 and 6144 * 400 / 16384 = 150.
  AddPoints(tree.Child("Lines"), {{4096, 6144}, {12288, 6144}});
  auto counter = MakeCounterInfo<TZQObjectCounterInfo>(tree);
  ASSERT_NE(counter, nullptr);
  counter->Draw(device.DirectX(), device.RenderData());
  TRect above, below;
  SidesOf(device, 150, above, below);
  ASSERT_LE(above.Left, above.Right);
  ASSERT_LE(below.Left, below.Right);
  // Five lines each side, and the line between them uncovered.
  EXPECT_GT(above.Height(), 50);
  EXPECT_GT(below.Height(), 50);
  // The text must stay more than two rows away from the line at 150, on both sides.
  EXPECT_LT(above.Bottom, 148);
  EXPECT_GT(below.Top, 152);
}

}  // namespace
}  // namespace duzudora::test
