/*
 * Checks how the calibration records turn into CData trees and back: which keys they write and in
 * what order, what the defaults are, and when the stored grid appears. Each test writes a record
 * with ToCData, inspects the tree through small lookup helpers, and uses ExpectRoundTrip to send
 * it through tagged bytes into a new record. The 2D and 3D tests keep one config object
 * throughout, so whatever FromCData loaded is still in force for the checks that follow.
 */
#include "main/lib/calib/calibrator_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/token_table.h"

namespace zqlib {
namespace {

const AFairyAccessFilter kAll{1, 0};

// Keeps the node's own order and any repeats, so comparing the result with a list checks the order
// of the keys as well as their presence.
std::vector<std::string> Keys(const CData& node) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < node.GetCount(); ++i) keys.emplace_back(node.KeyText(i));
  return keys;
}

std::vector<uint8_t> Tagged(const CData& node) {
  std::vector<uint8_t> bytes(node.GetTaggedSize());
  node.WriteTagged(bytes.data());
  return bytes;
}

// The key must be present: Find answers with a negative number for a missing key, and the cast
// would turn that into a huge index.
const CData::Value& ValueOf(const CData& node, const char* key) {
  return node.GetElement(static_cast<size_t>(node.Find(TokenTable::Lookup(key)))).value;
}

const CData& Child(const CData& node, const char* key) { return node.GetNode(TokenTable::Lookup(key)); }

// Written, taken through tagged bytes, read into a fresh record and written again.
template <typename T>
void ExpectRoundTrip(const T& record) {
  const CData written = record.ToCData(kAll);
  const std::vector<uint8_t> bytes = Tagged(written);
  CData back;
  ASSERT_TRUE(back.ReadTagged(bytes.data(), bytes.size()));
  T again;
  again.FromCData(back);
  // Comparing bytes covers keys, order and values at once, without needing operator== on the
  // records.
  EXPECT_EQ(Tagged(again.ToCData(kAll)), bytes);
}

TEST(CalibratorConfigTest, TwoDimensionalConfiguration) {
  CCalibrator2DConfig config;
  const CData node = config.ToCData(kAll);
  EXPECT_EQ(Keys(node),
            (std::vector<std::string>{"X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual", "X2Virtual",
                                      "Y2Virtual", "X3Virtual", "Y3Virtual", "Distance01", "Distance03"}));
  EXPECT_EQ(ValueOf(node, "X0Virtual").GetInt(), 563);
  EXPECT_EQ(ValueOf(node, "Y3Virtual").GetInt(), 4659);
  EXPECT_EQ(ValueOf(node, "Distance03").GetDouble(), 17.0);
  ExpectRoundTrip(config);

  // Only the top-level key goes: the defaults under "Options" stay as written.
  const CData withOptions = config.ToCDataWithOptions(kAll);
  EXPECT_LT(withOptions.Find(TokenTable::Lookup("FixPointHelper")), 0);
  EXPECT_GE(withOptions.FindOptionsNode(), 0);

  // A stored grid is written.
  CData grid;
  // One made-up entry is enough here, since the test only asks for the node to come back byte for
  // byte.
  grid.AddInt(TokenTable::Lookup("X"), 1);
  CData holder;
  holder.AddNode(TokenTable::Lookup("FixPointHelper"), CData(grid));
  config.FromCData(holder);
  const CData full = config.ToCData(kAll);
  ASSERT_GE(full.Find(TokenTable::Lookup("FixPointHelper")), 0);
  EXPECT_EQ(Tagged(Child(full, "FixPointHelper")), Tagged(grid));
  EXPECT_GE(config.ToCDataWithOptions(kAll).Find(TokenTable::Lookup("FixPointHelper")), 0);
  ExpectRoundTrip(config);
}

TEST(CalibratorConfigTest, ThreeDimensionalConfiguration) {
  CCalibrator3DConfig config;
  std::vector<std::string> expected{"X0Virtual",  "Y0Virtual",  "X1Virtual", "Y1Virtual",
                                    "X2Virtual",  "Y2Virtual",  "X3Virtual", "Y3Virtual",
                                    "Distance01", "Distance03", "Highs",     "HighInMeter"};
  const CData node = config.ToCData(kAll);
  EXPECT_EQ(Keys(node), expected);
  EXPECT_EQ(ValueOf(node, "HighInMeter").GetDouble(), 2.0);
  // Unlike the grid in the 2D record, an empty list of bars is still written, as a node with no
  // elements.
  EXPECT_EQ(Child(node, "Highs").GetCount(), 0u);

  // Two bars read and written back.
  CData bars;
  // The bars differ only in their X values, 100 for the first and 101 for the second, so the 101
  // read from position 1 below also shows that their order is kept.
  for (int i = 0; i < 2; ++i) {
    CData bar;
    bar.AddInt(TokenTable::Lookup("X0Virtual"), 100 + i);
    bar.AddInt(TokenTable::Lookup("Y0Virtual"), 200);
    bar.AddInt(TokenTable::Lookup("X1Virtual"), 100 + i);
    bar.AddInt(TokenTable::Lookup("Y1Virtual"), 50);
    // Each bar goes in under key 0, so bars are told apart by position, which is why the check
    // below uses GetNodeAt instead of a key lookup.
    bars.AddNode(0, std::move(bar));
  }
  CData in;
  in.AddNode(TokenTable::Lookup("Highs"), std::move(bars));
  config.FromCData(in);
  const CData written = config.ToCData(kAll);
  ASSERT_EQ(Child(written, "Highs").GetCount(), 2u);
  EXPECT_EQ(ValueOf(Child(written, "Highs").GetNodeAt(1), "X0Virtual").GetInt(), 101);
  ExpectRoundTrip(config);

  CCalibrator3DLinePoint point;
  EXPECT_EQ(Keys(point.ToCData(kAll)), (std::vector<std::string>{"X", "Y"}));
  ExpectRoundTrip(point);
}

TEST(CalibratorConfigTest, ResultTree) {
  CCalibrator3DInfo info;
  const CData node = info.ToCData(kAll);
  // The nested nodes are written for a default result too, so a reader finds the whole tree even
  // when Success is false.
  EXPECT_EQ(Keys(node), (std::vector<std::string>{"Success", "ValidAreas", "Horizon", "Grid"}));
  EXPECT_EQ(Keys(Child(node, "Horizon")),
            (std::vector<std::string>{"XVirtual", "YVirtual", "DirectionXVirtual", "DirectionYVirtual"}));
  const CData& grid = Child(node, "Grid");
  EXPECT_EQ(Keys(grid), (std::vector<std::string>{"Plane0", "Plane1", "DistanceXMeter", "DistanceYMeter"}));
  for (const char* plane : {"Plane0", "Plane1"}) {
    SCOPED_TRACE(plane);
    EXPECT_EQ(Keys(Child(grid, plane)), (std::vector<std::string>{"XLines", "YLines", "AdditionalPoints"}));
    EXPECT_EQ(Keys(Child(Child(grid, plane), "AdditionalPoints")), (std::vector<std::string>{"Points"}));
  }
  EXPECT_FALSE(ValueOf(node, "Success").GetBool());
  EXPECT_EQ(ValueOf(Child(node, "Horizon"), "DirectionXVirtual").GetDouble(), 0.0);
  EXPECT_EQ(ValueOf(Child(node, "Horizon"), "XVirtual").GetInt(), 0);
  EXPECT_EQ(ValueOf(Child(node, "Grid"), "DistanceYMeter").GetDouble(), 0.0);
  ExpectRoundTrip(info);
}

}  // namespace
}  // namespace zqlib
