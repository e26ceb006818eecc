#pragma once
// For suites that construct TZQDirectX devices: one line in a source file of
// the suite,
//   const auto* const kImages = ::testing::AddGlobalTestEnvironment(
//       new duzudora::test::FakeBasicImageCollectionEnvironment);
// makes the basic collection present for every test.
#include <gtest/gtest.h>

#include "tests/support/fake_image_collection.h"

namespace duzudora::test {

class FakeBasicImageCollectionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InstallFakeBasicImageCollection(); }
  void TearDown() override { RemoveFakeBasicImageCollection(); }
};

}  // namespace duzudora::test
