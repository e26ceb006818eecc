#pragma once
// Images with given bytes, and their bytes back, for the conversion tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "main/target/windll/image/zqimage_impl.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {

using Impl = std::unique_ptr<CZQImageImplBase>;
using Bytes = std::vector<int>;

// An image of dx x dy samples whose rows hold the given bytes.
inline Impl MakeImage(PixelFormat fmt, int32_t dx, int32_t dy, const Bytes& bytes = {}) {
  Impl img(CZQImageImplBase::CreateNewImageBase(fmt, dx, dy));
  const size_t row = size_t(img->GetRowSize());
  for (size_t i = 0; i < bytes.size(); ++i) {
    static_cast<uint8_t*>(img->GetPtrAt(0, int32_t(i / row)))[i % row] = uint8_t(bytes[i]);
  }
  return img;
}

// Every byte of the image's rows, row after row.
inline Bytes ImageBytes(const CZQImageImplBase& img) {
  Bytes out;
  const size_t row = size_t(img.GetRowSize());
  for (int32_t y = 0; y < img.GetDy(); ++y) {
    const auto* p = static_cast<const uint8_t*>(img.GetPtrAt(0, y));
    out.insert(out.end(), p, p + row);
  }
  return out;
}

// Bytes k, k+1, k+2 of 4-byte samples (the spare fourth byte is dropped).
inline Bytes Triples(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i + 2 < b.size(); i += 4) out.insert(out.end(), {b[i], b[i + 1], b[i + 2]});
  return out;
}

inline Impl ConvertTo(CZQImageImplBase& src, PixelFormat fmt) { return Impl(src.ConvertToNew(fmt)); }

class ConvertFixture : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0) << "every frame goes back"; }
  zqtest::TestFrameManager frames;
};

// The results are fixed for both the vector forms and the scalar ones
// (parameter true).
class ConvertTest : public ConvertFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { vec::ForceScalar(GetParam()); }
  void TearDown() override {
    vec::ForceScalar(false);
    ConvertFixture::TearDown();
  }
};

}  // namespace zqlib
