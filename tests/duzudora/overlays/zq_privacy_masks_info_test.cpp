/*
 * Draws privacy zones through each output path, namely Direct3D, a GDI bitmap, a 32-bit image and
 * a YUV420 frame, and checks the resulting pixels. A result tree is built from polygons in virtual
 * coordinates, turned into an info object by CreateMotionInfo, and then drawn. Rotation can come
 * from the video frame or from the rendering data. Those tests compare with a polygon turned
 * beforehand by RotateMask and drawn without any rotation, so that the expected picture does not
 * depend on the path under test.
 */
#include "duzudora/overlays/zq_privacy_masks_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "tests/support/fake_video_frame.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

using TPolygon = std::vector<TPoint>;

// One zone per entry, each with the polygons given (virtual coordinates).
IZQDataPtr PrivacyResult(const std::vector<std::vector<TPolygon>>& AZones) {
  // The nesting is Zones, zone, Masks, polygon, point. Only the X and Y at the bottom carry
  // values, and the levels for zones, polygons and points are unnamed list items.
  TResultTree result("AlarmDetectorPrivacyMask");
  const IZQDataPtr zones = result.Child("Zones");
  for (const auto& zone : AZones) {
    const IZQDataPtr masks = zones->AddZQData()->WriteZQData("Masks");
    for (const TPolygon& polygon : zone) {
      const IZQDataPtr points = masks->AddZQData();
      for (const TPoint& p : polygon) {
        const IZQDataPtr point = points->AddZQData();
        point->WriteInteger("X", p.X);
        point->WriteInteger("Y", p.Y);
      }
    }
  }
  return result.Item();
}

class PrivacyMasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMotionInfoClassList();
    // The class list outlives a single test, so the class is registered only when it is not there
    // yet.
    if (!FindMotionInfoClass("AlarmDetectorPrivacyMask")) RegisterMotionInfoClass<TZQPrivacyMasksInfo>();
  }
  // Gives null when the created object is not a privacy mask info, which is why the tests assert
  // the pointer before using it.
  static std::shared_ptr<IZQPrivacyMasksInfo> Privacy(const IZQDataPtr& AResult,
                                                      const IZQVideoFramePtr& AFrame = nullptr) {
    return std::dynamic_pointer_cast<IZQPrivacyMasksInfo>(CreateMotionInfo(AResult, AFrame));
  }
};

// Pixels (16, 16) to (47, 31) of a 64-pixel-wide panel: virtual y counts in
// units of the width.
const TPolygon kSquare{{4096, 4096}, {12288, 4096}, {12288, 8192}, {4096, 8192}};
// A triangle in a corner, which a quarter turn moves elsewhere.
const TPolygon kCorner{{0, 0}, {6144, 0}, {0, 3072}};

TEST_F(PrivacyMasksTest, WithoutZonesThereIsNothingToDraw) {
  const auto info = Privacy(TResultTree("AlarmDetectorPrivacyMask").Integer("Other", 0).Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorPrivacyMask");
  EXPECT_FALSE(info->ContainDataToDraw());
  EXPECT_FALSE(info->Checkable());
  EXPECT_EQ(info->ZoneCount(), 0);

  // Zones are counted, not polygons: these two zones hold three polygons.
  const auto two = Privacy(PrivacyResult({{kSquare}, {kCorner, kSquare}}));
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->ContainDataToDraw());
  EXPECT_EQ(two->ZoneCount(), 2);
}

TEST_F(PrivacyMasksTest, OverTheVideoThePatternCoversThePolygonAtTheOverlaysAlpha) {
  TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  // The pattern texture has to exist before the draw, and the ID check confirms that it does.
  device.DirectX().CreateTextTextures(true);
  ASSERT_GE(device.DirectX().PrivacyZoneTextureID(), 0);
  // The second polygon has just two points and no area. Its diagonal crosses the outside region,
  // which must stay black.
  const auto info = Privacy(PrivacyResult({{kSquare, {{0, 0}, {16384, 16384}}}}));
  ASSERT_TRUE(info);
  const uint32_t black = 0xFF000000u;

  info->Draw(device.DirectX(), device.RenderData());
  const std::vector<uint32_t> full = device.Pixels();
  // The pattern is red writing, transparent between the letters.
  int32_t covered = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t pixel = full[size_t(y * 64 + x)];
      // Columns 15, 16, 47 and 48 and the rows next to the top and bottom edges are not checked,
      // so the result does not hang on how an edge pixel is rounded.
      if (x > 16 && x < 47 && y > 16 && y < 31) {
        covered += pixel != black;
      } else if (x < 15 || x > 48 || y < 15 || y > 32) {
        EXPECT_EQ(pixel, black) << x << "," << y;
      }
    }
  }
  // The inner area is 30 by 14, or 420 pixels. A low limit suffices because the gaps between
  // letters stay black.
  EXPECT_GT(covered, 30);

  // Where the texture stage takes the vertices' alpha too, half the
  // overlay's alpha shows half the pattern over the black picture.
  IDirect3DDevice9* d3d = device.DirectX().D3DDevice();
  d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.Clear(black);
  info->Draw(device.DirectX(), device.RenderData());
  // Taken before any SetAlpha call. The later comparison with alpha 1.002 thus also shows that the
  // starting alpha is full.
  const std::vector<uint32_t> opaque = device.Pixels();
  // The alpha stays set in the object between calls. The target is cleared first because blending
  // over an earlier draw would add up.
  const auto drawnAt = [&](double AAlpha) {
    info->SetAlpha(AAlpha);
    device.Clear(black);
    info->Draw(device.DirectX(), device.RenderData());
    return device.Pixels();
  };
  const std::vector<uint32_t> half = drawnAt(0.5);
  // An alpha byte beyond 255 or below 0 is held at the end of its range:
  // Round(1.002 * 255) = 256 would otherwise wrap to a transparent mask and
  // -0.5 to a half one.
  const std::vector<uint32_t> above = drawnAt(1.002);
  const std::vector<uint32_t> below = drawnAt(-0.5);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  EXPECT_EQ(above, opaque);
  EXPECT_EQ(std::count(below.begin(), below.end(), black), 64 * 48);
  for (int32_t y = 17; y < 31; ++y) {
    for (int32_t x = 17; x < 47; ++x) {
      const uint32_t a = opaque[size_t(y * 64 + x)], b = half[size_t(y * 64 + x)];
      // Alpha 0.5 becomes the byte Round(127.5) = 128, so a channel of 200 is expected near 200 *
      // 128 / 255 = 100.4. The tolerance allows one step of rounding, and the alpha byte is left
      // out.
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(double((b >> shift) & 0xFF), ((a >> shift) & 0xFF) * 128.0 / 255, 1.01) << x << "," << y;
    }
  }
}

TEST_F(PrivacyMasksTest, OnABitmapThePolygonsAreBlack) {
  const auto info = Privacy(PrivacyResult({{kSquare}}));
  ASSERT_TRUE(info);
  TBitmap bitmap;
  bitmap.SetSize(64, 48);
  bitmap.Canvas()->Brush.Color = clWhite;
  // Rectangle outlines with the pen, so the pen must be white too or the border would spoil the
  // background.
  bitmap.Canvas()->Pen.Color = clWhite;
  bitmap.Canvas()->Rectangle(0, 0, 64, 48);
  // Nothing is drawn on this device; it just supplies rendering data for a 64 by 48 panel.
  TOverlayTestDevice device(64, 48);
  info->DrawGDI(&bitmap, device.RenderData());
  const auto rgb = [&](int32_t X, int32_t Y) {
    const uint8_t* p = bitmap.ScanLine(Y) + X * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      if (x > 16 && x < 47 && y > 16 && y < 31) {
        EXPECT_EQ(rgb(x, y), 0u) << x << "," << y;
      } else if (x < 15 || x > 48 || y < 15 || y > 32) {
        EXPECT_EQ(rgb(x, y), 0xFFFFFFu) << x << "," << y;
      }
    }
}

// Rows of an image of 32-bit pixels that hold a black pixel.
int32_t BlackRows(const IZQImagePtr& AImage) {
  int32_t rows = 0;
  for (int32_t y = 0; y < AImage->GetHeight(); ++y) {
    const auto* p = static_cast<const uint32_t*>(AImage->GetScanLine(y));
    bool black = false;
    // Black means that the whole 32-bit value is 0, so 0xFF000000 would not count. One such pixel
    // is enough for the row.
    for (int32_t x = 0; x < AImage->GetWidth(); ++x) black |= p[x] == 0;
    rows += black;
  }
  return rows;
}

IZQImagePtr WhiteImage(int32_t W, int32_t H) {
  const IZQImagePtr image = CreateImageBySize(2, W, H);
  // Goes through GetScanLine for each row, so nothing is assumed about padding or row order.
  for (int32_t y = 0; y < H; ++y) std::fill_n(static_cast<uint32_t*>(image->GetScanLine(y)), W, 0xFFFFFFFFu);
  return image;
}

TEST_F(PrivacyMasksTest, RGBImagesOfAnotherAspectGoThroughTheWidthCorrection) {
  // The upper half in virtual units of the width.
  const auto info = Privacy(PrivacyResult({{{{0, 0}, {16384, 0}, {16384, 8192}, {0, 8192}}}}));
  ASSERT_TRUE(info);
  // The polygon reaches down 8192 of 16384 units, and 64 * 8192 / 16384 is 32 rows. With the
  // correction it is 32 * 640 / 853, about 24. An image size of zero leaves the height
  // uncorrected.
  const struct {
    TPoint ImageSize;
    int32_t Rows;
  } cases[] = {
      // A 640 x 480 picture on a 16:9 panel is shown 853 wide: y shrinks by 640 / 853.
      {{640, 480}, 24},
      {{0, 0}, 32},
  };
  for (const auto& c : cases) {
    TZQMotionInfoRenderingData data;
    data.FPanel.Init(0, 0, 64, 36);
    data.FZoomRect.Init(0, 0, 1, 1);
    data.FImageSize = c.ImageSize;
    const IZQImagePtr image = WhiteImage(64, 36);
    info->DrawToRGBZQImage(image, data);
    EXPECT_EQ(BlackRows(image), c.Rows) << c.ImageSize.X;
    // The count alone would allow the rows to be anywhere, so the first ones must be black over
    // their full width.
    for (int32_t y = 0; y < c.Rows; ++y) {
      const auto* p = static_cast<const uint32_t*>(image->GetScanLine(y));
      EXPECT_EQ(std::count(p, p + 64, 0u), 64) << y;
    }
  }
}

std::vector<uint8_t> DrawnYUVFrame(IZQPrivacyMasksInfo& AInfo, int32_t ATimes) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P, frame->width = 64, frame->height = 48;
  EXPECT_EQ(av_frame_get_buffer(frame, 1), 0);
  av_frame_make_writable(frame);
  std::vector<uint8_t> bytes;
  // Just the visible bytes are filled here and copied below, so padding at the end of a line
  // cannot affect a comparison. 200 differs from the 0 and 128 of a black fill.
  for (int plane = 0; plane < 3; ++plane)
    for (int32_t y = 0; y < (plane ? 24 : 48); ++y)
      std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane ? 32 : 64, 200);
  // The frame is not repainted between draws. If a draw turned the stored zones again, the next
  // one would cover new pixels and the bytes would differ.
  for (int32_t i = 0; i < ATimes; ++i) AInfo.DrawToYUV420Frame(frame);
  for (int plane = 0; plane < 3; ++plane)
    for (int32_t y = 0; y < (plane ? 24 : 48); ++y) {
      const uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      bytes.insert(bytes.end(), row, row + (plane ? 32 : 64));
    }
  av_frame_free(&frame);
  return bytes;
}

TEST_F(PrivacyMasksTest, ARecordedRotationIsAppliedOnceAndRepeatedDrawsAgree) {
  // The picture turned a quarter is 48 wide and 64 high.
  auto frame = TFakeVideoFrame::Create(48, 64, TZQRotationType::rt90);
  const auto turned = Privacy(PrivacyResult({{kCorner}}), frame);
  // The reference is turned by hand and created without a frame, so no recorded rotation applies
  // to it.
  TZQMask preTurned{kCorner};
  RotateMask(preTurned, TZQRotationType::rt90, 48, 64);
  const auto asTurned = Privacy(PrivacyResult({preTurned}));
  const auto unturned = Privacy(PrivacyResult({{kCorner}}));
  ASSERT_TRUE(turned && asTurned && unturned);

  const std::vector<uint8_t> once = DrawnYUVFrame(*asTurned, 1);
  EXPECT_EQ(DrawnYUVFrame(*turned, 1), once);
  EXPECT_EQ(DrawnYUVFrame(*turned, 3), once);
  // Without this the equalities above could hold for a turn that changes nothing.
  EXPECT_NE(DrawnYUVFrame(*unturned, 1), once);
}

TEST_F(PrivacyMasksTest, ADisplayThatCannotRotateShowsTheZonesUnturned) {
  auto frame = TFakeVideoFrame::Create(64, 48, TZQRotationType::rt90);
  const auto recorded = Privacy(PrivacyResult({{kCorner}}), frame);
  TZQMask preTurned{kCorner};
  RotateMask(preTurned, TZQRotationType::rt90, 64, 48);
  const auto asTurned = Privacy(PrivacyResult({preTurned}));
  const auto unturned = Privacy(PrivacyResult({{kCorner}}));
  ASSERT_TRUE(recorded && asTurned && unturned);
  TZQMotionInfoRenderingData data;
  data.FPanel.Init(0, 0, 64, 48);
  data.FZoomRect.Init(0, 0, 1, 1);
  data.FImageSize = {64, 48};
  // data is captured by reference, so the FCanRotate set in the loop below takes effect in the
  // next call.
  const auto drawn = [&](IZQPrivacyMasksInfo& AInfo) {
    const IZQImagePtr image = WhiteImage(64, 48);
    AInfo.DrawToRGBZQImage(image, data);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 48; ++y) {
      const auto* row = static_cast<const uint32_t*>(image->GetScanLine(y));
      pixels.insert(pixels.end(), row, row + 64);
    }
    return pixels;
  };
  ASSERT_NE(drawn(*asTurned), drawn(*unturned));
  // The same object is drawn unturned first and turned afterwards, so the first draw must not
  // settle the orientation for good.
  for (const bool canRotate : {false, true}) {
    SCOPED_TRACE(canRotate);
    data.FCanRotate = canRotate;
    EXPECT_EQ(drawn(*recorded), drawn(canRotate ? *asTurned : *unturned));
  }
}

TEST_F(PrivacyMasksTest, RepeatedDrawsWithTheRenderingDatasRotationGiveTheSamePixels) {
  const auto info = Privacy(PrivacyResult({{kCorner}}));
  TZQMask preTurned{kCorner};
  RotateMask(preTurned, TZQRotationType::rt90, 64, 48);
  const auto asTurned = Privacy(PrivacyResult({preTurned}));
  ASSERT_TRUE(info && asTurned);
  TZQMotionInfoRenderingData data;
  data.FPanel.Init(0, 0, 64, 48);
  data.FZoomRect.Init(0, 0, 1, 1);
  data.FImageSize = {64, 48};
  const IZQImagePtr expected = WhiteImage(64, 48);
  // Drawn before the rotation is set in data, since the reference is already turned and would be
  // turned twice.
  asTurned->DrawToRGBZQImage(expected, data);
  ASSERT_GT(BlackRows(expected), 0);

  data.FCanRotate = true;
  data.FRotationType = TZQRotationType::rt90;
  for (int i = 0; i < 3; ++i) {
    // A fresh white image per draw keeps an earlier mask from hiding one that has moved.
    const IZQImagePtr image = WhiteImage(64, 48);
    info->DrawToRGBZQImage(image, data);
    for (int32_t y = 0; y < 48; ++y)
      ASSERT_EQ(std::memcmp(image->GetScanLine(y), expected->GetScanLine(y), 64 * 4), 0)
          << "draw " << i << " row " << y;
  }
}

}  // namespace
}  // namespace duzudora::test
