/*
 * Tests how CreateSWImage turns a DXVA2 picture into an image in ordinary memory: by copying rows,
 * by converting with swscale, or by stretching on the device. The fixture paints NV12 surfaces on
 * the software device and wraps them in AVFrames. Results are compared with the surface's own
 * bytes, with a separate swscale call or with single pixels read from the surface. Surfaces taller
 * than the picture are used to catch code that looks for the chroma at the picture's height.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_image.h"
#include "tests/duzudora/video/directx_fixture.h"

namespace duzudora::test {
namespace {

constexpr int32_t kWidth = 16, kHeight = 8;

// Pictures decoded into NV12 surfaces of the software device, carried as
// DXVA2 frames.
class SWImageTest : public DirectXTest {
 protected:
  void SetUp() override {
    DirectXTest::SetUp();
    // CreateSWImage reaches the device through this global; without it a device stretch gives
    // null.
    MainDirectX = &Make();
  }
  void TearDown() override {
    // The pictures refer to the surfaces by bare pointer, so they go first, then the surfaces, and
    // the device last.
    Pictures.clear();
    for (auto* s : Surfaces) s->Release();
    MainDirectX = nullptr;
    DirectXTest::TearDown();
  }

  // A surface of ASurfaceHeight rows: luma rising along the rows, the rows
  // below the picture 0xEE, chroma pairs (U, V) = (x * 8, 200 - y * 16).
  IDirect3DSurface9* Surface(uint32_t ASurfaceHeight) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(MainDirectX->D3DDevice()->CreateOffscreenPlainSurface(kWidth, ASurfaceHeight, D3DFMT_NV12,
                                                                    D3DPOOL_DEFAULT, &s, nullptr),
              D3D_OK);
    // Keeps the reference from the creation call, which TearDown releases.
    Surfaces.push_back(s);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // At x = 1, y = 2 the luma is 16 + 8 + 8 = 32. The highest value is 16 + 120 + 28 = 164, so
    // 0xEE (238) can only come from the rows below the picture.
    for (uint32_t y = 0; y < ASurfaceHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        bits[y * locked.Pitch + x] = y < uint32_t(kHeight) ? uint8_t(16 + x * 8 + y * 4) : 0xEE;
    // The chroma plane follows all rows of the surface, not those of the picture: with 16 rows it
    // starts at 16 * Pitch although the picture has 8.
    uint8_t* chroma = bits + ASurfaceHeight * locked.Pitch;
    for (uint32_t y = 0; y < ASurfaceHeight / 2; ++y)
      for (int32_t x = 0; x < kWidth / 2; ++x) {
        // U is stored with an offset of 64, so x = 3 gives 88.
        chroma[y * locked.Pitch + 2 * x] = uint8_t(x * 8 + 64);
        chroma[y * locked.Pitch + 2 * x + 1] = uint8_t(200 - y * 16);
      }
    s->UnlockRect();
    return s;
  }

  IZQImagePtr Picture(IDirect3DSurface9* ASurface, int32_t AWidth = kWidth, int32_t AHeight = kHeight) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_DXVA2_VLD;
    frame->width = AWidth;
    frame->height = AHeight;
    // FFmpeg carries a DXVA2 surface as a pointer in data[3]. No reference is added here; the one
    // in Surfaces keeps it alive.
    frame->data[3] = reinterpret_cast<uint8_t*>(ASurface);
    Pictures.push_back(CreateImageFromAVFrame(frame, 0));
    return Pictures.back();
  }

  // The surface's picture as BGRA by a bare swscale call.
  std::vector<uint8_t> Reference(IDirect3DSurface9* ASurface, int32_t AWidth, int32_t AHeight) {
    const uint8_t* planes[4] = {ASurface->Bits(),
                                ASurface->Bits() + ASurface->Desc().Height * ASurface->Pitch()};
    const int strides[4] = {ASurface->Pitch(), ASurface->Pitch()};
    std::vector<uint8_t> out(size_t(AWidth) * AHeight * 4);
    uint8_t* dst[4] = {out.data()};
    const int dstStrides[4] = {AWidth * 4};
    // The source height is the picture's, so the 0xEE rows stay out. The results are compared byte
    // for byte, which ties the scaler flag here to the one CreateSWImage uses.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_NV12, AWidth, AHeight, AV_PIX_FMT_BGRA,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_scale(sws, planes, strides, 0, kHeight, dst, dstStrides);
    sws_freeContext(sws);
    return out;
  }

  static std::vector<uint8_t> Pixels(const IZQImagePtr& AImage) {
    const AVFrame* f = AImage->GetFrame();
    std::vector<uint8_t> out;
    // Copies just the 4 * width bytes in use, so the padding at the row ends cannot disturb a
    // comparison.
    for (int32_t y = 0; y < f->height; ++y)
      out.insert(out.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width * 4);
    return out;
  }

  std::vector<IDirect3DSurface9*> Surfaces;
  std::vector<IZQImagePtr> Pictures;
};

TEST_F(SWImageTest, PicturesWithoutASurfaceOrAnAskableCopyGiveNothing) {
  // The request reads as scale, pixel format and copy mode, where mode 0 copies in memory and mode
  // 1 stretches on the device.
  const TZQSWImageRequest bgra{1, 2, 0};
  EXPECT_EQ(CreateImage()->CreateSWImage(bgra, nullptr), nullptr);
  // This image has a frame in format 9 but no surface behind it.
  EXPECT_EQ(CreateImageBySize(9, kWidth, kHeight)->CreateSWImage(bgra, nullptr), nullptr);
  const IZQImagePtr picture = Picture(Surface(kHeight));
  // Each case spoils one value of the request. For the last one 16 / 32 and 8 / 32 both come to 0,
  // which leaves no picture.
  struct Case {
    TZQSWImageRequest Request;
    const char* Why;
  } cases[] = {{{1, 8, 1}, "stretching into a code without a render-target format"},
               {{1, 2, 2}, "an unknown copy mode"},
               {{1, 2, 255}, "an unknown copy mode"},
               {{32, 2, 0}, "nothing left after scaling down"}};
  for (const auto& c : cases) EXPECT_EQ(picture->CreateSWImage(c.Request, nullptr), nullptr) << c.Why;
  // A frame larger than its surface would be read past the surface's end.
  EXPECT_EQ(Picture(Surface(kHeight), kWidth, kHeight + 2)->CreateSWImage(bgra, nullptr), nullptr);
  MainDirectX = nullptr;
  EXPECT_EQ(picture->CreateSWImage({1, 2, 1}, nullptr), nullptr);
}

TEST_F(SWImageTest, SameFormatAtFullSizeCopiesTheRowsWithChromaFromTheSurfacesOwnHeight) {
  // With 8 rows the chroma follows the picture directly; with 16 there are 8 rows of 0xEE between,
  // which a wrong chroma offset would pick up.
  for (uint32_t surfaceHeight : {uint32_t(kHeight), uint32_t(kHeight + 8)}) {
    SCOPED_TRACE(surfaceHeight);
    IDirect3DSurface9* surface = Surface(surfaceHeight);
    const IZQImagePtr copy = Picture(surface)->CreateSWImage({1, 9, 0}, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetPixelFormat(), 9);
    const AVFrame* f = copy->GetFrame();
    ASSERT_EQ(f->width, kWidth);
    ASSERT_EQ(f->height, kHeight);
    // Surface and copy may have different row lengths, so the rows are compared one at a time over
    // the picture's width.
    for (int32_t y = 0; y < kHeight; ++y)
      EXPECT_EQ(0, memcmp(f->data[0] + y * f->linesize[0], surface->Bits() + y * surface->Pitch(), kWidth))
          << y;
    const uint8_t* chroma = surface->Bits() + surfaceHeight * surface->Pitch();
    for (int32_t y = 0; y < kHeight / 2; ++y)
      EXPECT_EQ(0, memcmp(f->data[1] + y * f->linesize[1], chroma + y * surface->Pitch(), kWidth)) << y;
  }
}

TEST_F(SWImageTest, ConversionAndScalingGoThroughSwscaleWithTheCachedContext) {
  for (uint32_t surfaceHeight : {uint32_t(kHeight), uint32_t(kHeight + 8)}) {
    SCOPED_TRACE(surfaceHeight);
    IDirect3DSurface9* surface = Surface(surfaceHeight);
    const IZQImagePtr picture = Picture(surface);
    // Starts as null and is filled by the first call; the test owns the context from then on and
    // frees it at the end.
    SwsContext* cached = nullptr;
    // Going from 1 to 2 changes the target size, so the context left from the first round has to
    // be replaced by a fitting one.
    for (int32_t scale : {1, 2}) {
      SCOPED_TRACE(scale);
      const IZQImagePtr copy = picture->CreateSWImage({scale, 2, 0}, &cached);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->GetWidth(), kWidth / scale);
      EXPECT_EQ(copy->GetHeight(), kHeight / scale);
      EXPECT_EQ(Pixels(copy), Reference(surface, kWidth / scale, kHeight / scale));
      ASSERT_NE(cached, nullptr);
      SwsContext* const first = cached;
      EXPECT_EQ(Pixels(picture->CreateSWImage({scale, 2, 0}, &cached)), Pixels(copy));
      EXPECT_EQ(cached, first);  // the same request reuses the context
    }
    sws_freeContext(cached);
  }
}

TEST_F(SWImageTest, ScaleDownOfZeroOrBelowIsTakenAsOne) {
  const IZQImagePtr picture = Picture(Surface(kHeight));
  // Both values must give the full 16 x 8; dividing by 0 or by -3 would not give a usable size.
  for (int32_t scale : {0, -3}) {
    const IZQImagePtr copy = picture->CreateSWImage({scale, 9, 0}, nullptr);
    ASSERT_NE(copy, nullptr) << scale;
    EXPECT_EQ(copy->GetWidth(), kWidth);
    EXPECT_EQ(copy->GetHeight(), kHeight);
  }
}

TEST_F(SWImageTest, StretchOnTheDeviceGivesTheSurfacesPixels) {
  IDirect3DSurface9* surface = Surface(kHeight + 8);
  const IZQImagePtr picture = Picture(surface);
  // Point sampling at full size reads each pixel as it is.
  VideoFeatures.StrechRectFilter = D3DTEXF_POINT;
  const IZQImagePtr copy = picture->CreateSWImage({1, 2, 1}, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPixelFormat(), 2);
  ASSERT_EQ(copy->GetWidth(), kWidth);
  ASSERT_EQ(copy->GetHeight(), kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      // D3D9ReadPixel is given the surface's full height, which it needs to find the chroma behind
      // the 8 extra rows.
      const uint32_t expected =
          D3D9ReadPixel(surface->Bits(), surface->Pitch(), surface->Desc().Height, D3DFMT_NV12, x, y);
      uint32_t got;
      memcpy(&got, static_cast<uint8_t*>(copy->GetPixelPtr(x, y)), 4);
      // The mask drops the top byte, so just the three colour bytes are compared.
      ASSERT_EQ(got & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
  // Halved on the device.
  const IZQImagePtr half = picture->CreateSWImage({2, 2, 1}, nullptr);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->GetWidth(), kWidth / 2);
  EXPECT_EQ(half->GetHeight(), kHeight / 2);
}

TEST_F(SWImageTest, ThePictureKeepsItsLatestCopy) {
  const IZQImagePtr picture = Picture(Surface(kHeight));
  IZQImagePtr copy = picture->CreateSWImage({1, 2, 0}, nullptr);
  ASSERT_NE(copy, nullptr);
  // One reference is the local pointer, the other is held by the picture.
  EXPECT_EQ(copy.use_count(), 2);
  const IZQImagePtr next = picture->CreateSWImage({1, 2, 0}, nullptr);
  // The second request replaced the copy kept in the picture, so the first one lives on through
  // the local pointer alone.
  EXPECT_EQ(copy.use_count(), 1);
  EXPECT_EQ(next.use_count(), 2);
}

}  // namespace
}  // namespace duzudora::test
