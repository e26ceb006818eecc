/*
 * Checks the two kinds of tree that carry a rotation, each with its own getter and reader.
 * LoadRotationData runs first, then every rotation is read back directly and after a trip through
 * bytes. Input that names no known rotation has to read as rt0.
 */
#include "duzudora/overlays/zq_rotation_data.h"

#include <gtest/gtest.h>

namespace duzudora {
namespace {

constexpr TZQRotationType kRotations[] = {TZQRotationType::rt0, TZQRotationType::rt90, TZQRotationType::rt180,
                                          TZQRotationType::rt270};

// Gives a separate tree with the same content, so reading it cannot depend on the shared original.
IZQDataPtr Reloaded(const IZQDataPtr& AData) {
  const TBytes bytes = AData->SaveToBytes();
  IZQDataPtr copy = CreateZQData();
  copy->LoadFromBytes(bytes);
  return copy;
}

TEST(RotationData, BothTreesRoundTripAndAreShared) {
  LoadRotationData();
  for (const TZQRotationType rotation : kRotations) {
    const IZQDataPtr data = GetRotationData(rotation);
    const IZQDataPtr typeData = GetRotationTypeData(rotation);
    ASSERT_TRUE(data && typeData);
    EXPECT_EQ(ReadRotation(data), rotation);
    EXPECT_EQ(ReadRotationType(typeData), rotation);
    // Compares pointers, not content: repeated calls return the same tree, so writing to one would
    // change it for its other users.
    EXPECT_EQ(GetRotationData(rotation), data);
    EXPECT_EQ(GetRotationTypeData(rotation), typeData);
    // Through the stream form, as a tree sent elsewhere.
    EXPECT_EQ(ReadRotation(Reloaded(data)), rotation);
    EXPECT_EQ(ReadRotationType(Reloaded(typeData)), rotation);
  }
  // Guards against one shared tree serving two rotations.
  EXPECT_NE(GetRotationData(TZQRotationType::rt90), GetRotationData(TZQRotationType::rt270));
}

TEST(RotationData, MissingOrUnknownReadsAsNoRotation) {
  EXPECT_EQ(ReadRotation(nullptr), TZQRotationType::rt0);
  EXPECT_EQ(ReadRotationType(nullptr), TZQRotationType::rt0);
  EXPECT_EQ(ReadRotation(CreateZQData()), TZQRotationType::rt0);
  EXPECT_EQ(ReadRotationType(CreateZQData()), TZQRotationType::rt0);
  IZQDataPtr data = CreateZQData();
  // An unknown name falls back just as a missing item does.
  data->WriteString("RotationType", "rt45");
  EXPECT_EQ(ReadRotationType(data), TZQRotationType::rt0);
  // Rotation trees are the two kinds, not interchangeable.
  EXPECT_EQ(ReadRotation(GetRotationTypeData(TZQRotationType::rt180)), TZQRotationType::rt0);
}

}  // namespace
}  // namespace duzudora
