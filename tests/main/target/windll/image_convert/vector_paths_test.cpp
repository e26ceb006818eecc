// The vector conversions give the scalar forms' bytes on every target the
// machine runs, over every pair of the conversion matrix.
#include <hwy/targets.h>

#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/image_convert.h"
#include "tests/main/target/windll/image_convert/convert_fixture.h"

namespace zqlib {
namespace {

constexpr PixelFormat kFormats[] = {
    PixelFormat::BOOL8,    PixelFormat::GRAY,          PixelFormat::RGB,
    PixelFormat::YUV,      PixelFormat::YUYV,          PixelFormat::UYVY,
    PixelFormat::RGBBAYER, PixelFormat::YUVBAYERBLOCK, PixelFormat::YUV420BLOCK};

using Raw = std::vector<uint8_t>;

void FillRandom(CZQImageImplBase& img, std::mt19937& rng) {
  const bool bits = img.GetPixelFormat() == PixelFormat::BOOL8;
  for (int32_t y = 0; y < img.GetDy(); ++y) {
    auto* p = static_cast<uint8_t*>(img.GetPtrAt(0, y));
    for (int32_t i = 0; i < img.GetRowSize(); ++i) p[i] = uint8_t(bits ? rng() & 1 : rng());
  }
}

Raw RawBytes(const CZQImageImplBase& img) {
  Raw out;
  for (int32_t y = 0; y < img.GetDy(); ++y) {
    const auto* p = static_cast<const uint8_t*>(img.GetPtrAt(0, y));
    out.insert(out.end(), p, p + img.GetRowSize());
  }
  return out;
}

// Converts src into a destination of `to` filled from `seed` (so the bytes a
// conversion leaves alone compare too); nothing when the conversion refuses.
Raw ConvertedBytes(CZQImageImplBase& src, PixelFormat to, uint32_t seed, bool scalar) {
  vec::ForceScalar(scalar);
  Impl dst(src.CreateNewImage(to));
  const int32_t row = dst->GetRowSize();
  for (int32_t y = 0; y < dst->GetDy(); ++y) {
    auto* p = static_cast<uint8_t*>(dst->GetPtrAt(0, y));
    for (int32_t i = 0; i < row; ++i)
      p[i] = uint8_t((seed + uint32_t(y) * 7919u + uint32_t(i)) * 2654435761u >> 24);
  }
  try {
    ConvertImage(*dst, src);
  } catch (...) {
    vec::ForceScalar(false);
    return {};
  }
  vec::ForceScalar(false);
  return RawBytes(*dst);
}

// The targets this machine runs, less the scalar one (the scalar forms).
std::vector<int64_t> VectorTargets() {
  std::vector<int64_t> out;
  for (int64_t t : hwy::SupportedAndGeneratedTargets()) {
    if (t != HWY_SCALAR) out.push_back(t);
  }
  return out;
}

class VectorPaths : public ConvertFixture {
 protected:
  // Every pair from a source of dx x dy samples (a window of a larger image
  // when view is set, so rows are strided), on every target.
  void ComparePairs(int32_t dx, int32_t dy, bool view, uint32_t seed,
                    const std::vector<int64_t>& targets = VectorTargets(),
                    const std::vector<PixelFormat>& sources = {std::begin(kFormats), std::end(kFormats)}) {
    for (PixelFormat from : sources) {
      const bool blocks = from == PixelFormat::YUV420BLOCK;
      const int32_t sdx = blocks ? (dx + 15) / 16 : dx, sdy = blocks ? (dy + 15) / 16 : dy;
      Impl whole = MakeImage(from, sdx + (view ? 5 : 0), sdy + (view ? 3 : 0));
      std::mt19937 rng(seed);
      FillRandom(*whole, rng);
      Impl window(view ? whole->CreateMap(TImageRect{view ? 2 : 0, 1, sdx, sdy}) : nullptr);
      CZQImageImplBase& src = view ? *window : *whole;
      for (PixelFormat to : kFormats) {
        const Raw reference = ConvertedBytes(src, to, seed + 1, true);
        for (int64_t target : targets) {
          hwy::SetSupportedTargetsForTest(target);
          ASSERT_TRUE(ConvertedBytes(src, to, seed + 1, false) == reference)
              << int(from) << " -> " << int(to) << ", " << dx << " x " << dy << (view ? " view" : "")
              << ", target " << hwy::TargetName(target);
        }
        hwy::SetSupportedTargetsForTest(0);
      }
    }
  }
};

TEST_F(VectorPaths, SmallPicturesInEveryPair) {
  std::mt19937 rng(42);
  // Every width and every height in range, with the other dimension random.
  for (int32_t w = 1; w <= 67; ++w) ComparePairs(w, 1 + int32_t(rng() % 45), w % 3 == 0, rng());
  for (int32_t h = 1; h <= 45; ++h) ComparePairs(1 + int32_t(rng() % 67), h, h % 3 == 0, rng());
}

// A full-HD picture per target and source format, so each test stays short.
class FullHdPaths : public VectorPaths,
                    public ::testing::WithParamInterface<std::tuple<int64_t, PixelFormat>> {};

TEST_P(FullHdPaths, EveryDestination) {
  ComparePairs(1920, 1080, false, 7, {std::get<0>(GetParam())}, {std::get<1>(GetParam())});
}

INSTANTIATE_TEST_SUITE_P(Targets, FullHdPaths,
                         ::testing::Combine(::testing::ValuesIn(VectorTargets()),
                                            ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<std::tuple<int64_t, PixelFormat>>& p) {
                           return std::string(hwy::TargetName(std::get<0>(p.param))) + "_from_" +
                                  std::to_string(int(std::get<1>(p.param)));
                         });

INSTANTIATE_TEST_SUITE_P(BothPaths, ConvertTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Scalar" : "Vector";
                         });

}  // namespace
}  // namespace zqlib
