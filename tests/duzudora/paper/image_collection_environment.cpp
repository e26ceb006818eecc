// Every device of this suite finds its global pictures in the basic
// collection.
#include "tests/support/fake_image_collection_environment.h"

namespace {

[[maybe_unused]] const auto* const kImages =
    ::testing::AddGlobalTestEnvironment(new duzudora::test::FakeBasicImageCollectionEnvironment);

}  // namespace
