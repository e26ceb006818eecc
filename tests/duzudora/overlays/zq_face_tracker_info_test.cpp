/*
 * Covers the face tracker overlay from parsed values to drawn pixels. Faces are described in
 * pixels, written to a result tree in virtual units and turned into an overlay through the
 * registry; the drawing tests then measure what appears by colour, with PixelBound giving the
 * extent of the pixels that match. Options and customisation are set between creating and drawing,
 * and face centres are read after drawing, because Draw works them out. Caption sizes depend on
 * the font, so expectations are computed from CaptionSize and allow about a pixel of slack.
 */
#include "duzudora/overlays/zq_face_tracker_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// Full red and green without blue, which keeps the arrow out of the text pixels, as those need
// both red and blue.
constexpr uint32_t kArrow = 0xFFFFFF00u;
// On a device 128 pixels wide one pixel is 128 virtual units on both axes.
constexpr int32_t kUnit = 128;

// Corner order carries the face's orientation: the third and fourth corners are its lower edge
// wherever they lie on the screen, so a turned face is the same shape with its corners moved
// round. Corners holds four points or none.
struct TFaceSpec {
  TFaceSpec(int32_t AID, std::vector<TPoint> ACorners, std::string AGender = "", int32_t AAge = 0,
            bool AFrontal = false)
      : ID(AID), Corners(std::move(ACorners)), Gender(std::move(AGender)), Age(AAge), Frontal(AFrontal) {}
  int32_t ID = 0;
  std::vector<TPoint> Corners;  // pixels: top-left, top-right, bottom-right, bottom-left; none: no "Face"
  std::string Gender;           // empty: no "Gender"
  int32_t Age = 0;
  bool Frontal = false;
};

std::vector<TPoint> Box(int32_t L, int32_t T, int32_t R, int32_t B) {
  return {{L, T}, {R, T}, {R, B}, {L, B}};
}

IZQDataPtr AddFace(const IZQDataPtr& AFaces, const TFaceSpec& AFace, int32_t AUnit = kUnit) {
  IZQDataPtr item = AFaces->AddZQData();
  item->WriteInteger("TrackID", AFace.ID);
  if (!AFace.Corners.empty()) {
    IZQDataPtr face = item->ReadZQData("Face");
    for (size_t i = 0; i < 4; ++i) {
      face->WriteInteger("X" + std::to_string(i + 1), AFace.Corners[i].X * AUnit);
      face->WriteInteger("Y" + std::to_string(i + 1), AFace.Corners[i].Y * AUnit);
    }
  }
  if (!AFace.Gender.empty()) item->WriteString("Gender", AFace.Gender);
  item->WriteInteger("Age", AFace.Age);
  item->WriteBoolean("IsFrontal", AFace.Frontal);
  item->WriteBoolean("Tracked", true);
  return item;
}

// The classes have to be registered before CreateMotionInfo looks up the tree's key. A result of
// another class, or none, comes back as null, which callers can check before use.
IZQFaceTrackerInfoPtr MakeFaceTrackerInfo(const TResultTree& ATree) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<IZQFaceTrackerInfo>(CreateMotionInfo(ATree.Item(), nullptr));
}

IZQFaceTrackerInfoPtr MakeFaces(std::initializer_list<TFaceSpec> AFaces, int32_t AUnit = kUnit) {
  TResultTree tree("AlaramDetectorFaceTracker");
  const IZQDataPtr faces = tree.Child("FaceTrackerInfo")->ReadZQData("Faces");
  for (const TFaceSpec& f : AFaces) AddFace(faces, f, AUnit);
  return MakeFaceTrackerInfo(tree);
}

std::shared_ptr<IZQTextList> TextList(std::initializer_list<std::u16string> AItems) {
  auto list = std::make_shared<TZQTextList>();
  for (const std::u16string& item : AItems) list->Add(item);
  return list;
}

// The bound of the pixels in AArea (exclusive right and bottom) that pass
// APick; Right and Bottom of the answer inclusive.
template <class Pick>
TRect PixelBound(const TOverlayTestDevice& ADevice, Pick APick, int32_t* ACount = nullptr,
                 TRect AArea = {0, 0, 1 << 20, 1 << 20}) {
  // Starts inside out so that the first match sets all four sides. With no match Left stays 1 <<
  // 20 and Right -1, so a bound checked against real pixels fails instead of passing on zeros.
  TRect r{1 << 20, 1 << 20, -1, -1};
  int32_t count = 0;
  for (int32_t y = std::max(AArea.Top, 0); y < std::min(AArea.Bottom, ADevice.Height()); ++y)
    for (int32_t x = std::max(AArea.Left, 0); x < std::min(AArea.Right, ADevice.Width()); ++x)
      if (APick(ADevice.Pixel(x, y))) {
        ++count;
        r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x), std::max(r.Bottom, y)};
      }
  if (ACount) *ACount = count;
  return r;
}

// Text pixels: the caption's white over the dark box (no border, fill or
// arrow here has both red and blue).
bool IsText(uint32_t APixel) { return ((APixel >> 16) & 0xFF) > 0x40 && (APixel & 0xFF) > 0x40; }

// The caption box's measured size as the face measures it.
void CaptionSize(TOverlayTestDevice& ADevice, const std::u16string& AText, float& W, float& H) {
  const TZQDXRect r =
      ADevice.DirectX().GetTextRect(AText, ADevice.RenderData().FPanel, DT_CENTER | DT_BOTTOM);
  // The box is 10 pixels wider than its text, about 5 on each side; the caption tests read box
  // pixels and text limits by that margin.
  W = r.GetWidth() + 10;
  H = r.GetHeight();
}

TEST(FaceTrackerInfoTest, ParsesFacesCountsGendersAndServesThemByIDAndIndex) {
  TResultTree tree("AlaramDetectorFaceTracker");
  const IZQDataPtr info = tree.Child("FaceTrackerInfo");
  info->WriteString("OSD", "Faces");
  const IZQDataPtr faces = info->ReadZQData("Faces");
  AddFace(faces, {5, Box(10, 20, 30, 50), "PLV_GENDER_MALE", 40, true});
  // A slanted shape, a lower-case gender name and, below, an explicit AgeGroup go into one face.
  // Its Age stays 0, so AgeValid() can be true just through the group.
  const IZQDataPtr second = AddFace(faces, {9, {{4, 3}, {9, 1}, {12, 8}, {2, 7}}, "plv_gender_female"});
  second->ReadZQData("AgeGroup")->WriteInteger("Lo", 20);
  second->ReadZQData("AgeGroup")->WriteInteger("Hi", 30);
  second->WriteString("GlassesPresent", "PLV_GLASS_PRESENT");
  second->WriteInteger("RotationDeg", -30);
  second->WriteInt64("TotalTime", 65432);
  AddFace(faces, {5, {}, "PLV_GENDER_NONE"});  // the same ID again, no corners
  AddFace(faces, {-3, Box(0, 0, 1, 1), "PLV_GENDER_FEMALE"});
  const IZQDataPtr hd = info->ReadZQData("SelectiveHD");
  IZQDataPtr rect = hd->ReadZQData("HDRectList")->AddZQData();
  rect->WriteInteger("x1", 1), rect->WriteInteger("y1", 2), rect->WriteInteger("x2", 3),
      rect->WriteInteger("y2", 4);
  IZQDataPtr point = info->ReadZQData("Areas")->AddZQData()->AddZQData();
  point->WriteInteger("X", 7), point->WriteInteger("Y", 8);

  IZQFaceTrackerInfoPtr tracker = MakeFaceTrackerInfo(tree);
  ASSERT_NE(tracker, nullptr);
  EXPECT_EQ(tracker->GetClassName(), "AlaramDetectorFaceTracker");
  EXPECT_EQ(TZQFaceTrackerInfoData::GetMotionDetectorClassName(), "AlaramDetectorFaceTracker");
  EXPECT_EQ(TZQFaceTrackerInfo::GetInterfaceID(),
            (TGUID{0x09490C80u, 0x0C45u, 0x4E1Bu, {0xA1, 0xD4, 0x16, 0x6C, 0x33, 0x63, 0xC7, 0xDB}}));
  EXPECT_TRUE(MotionInfoClassOf<TZQFaceTrackerInfo>()->SupportIntelliZoom());
  EXPECT_EQ(tracker->GetOSD(), "Faces");
  EXPECT_EQ(tracker->GetStatus(), "Disabled");
  ASSERT_EQ(tracker->GetFaceCount(), 4);
  EXPECT_EQ(tracker->GetIntelliFigureCount(), 4u);
  // PLV_GENDER_NONE counts for neither side, so four faces give one male and two female.
  EXPECT_EQ(tracker->GetMaleCount(), 1);
  EXPECT_EQ(tracker->GetFemaleCount(), 2);  // names match in any letter case
  // ID 5 occurs at index 0 and again at 2; the search returns the first.
  EXPECT_EQ(tracker->GetFaceByID(5), tracker->GetFaceByIndex(0));
  EXPECT_EQ(tracker->IndexOfFace(-3), 3);
  EXPECT_EQ(tracker->IndexOfFace(6), -1);
  EXPECT_EQ(tracker->GetFaceByID(6), nullptr);
  // The figure list and the face list give out the same object, not copies.
  EXPECT_EQ(tracker->GetIntelliFigureByIndex(1), tracker->GetFaceByIndex(1));

  const TZQFaceFigure* face = tracker->GetFaceByIndex(1);
  EXPECT_EQ(face->ID(), 9);
  EXPECT_EQ(face->Gender(), PLV_GENDER_FEMALE);
  EXPECT_EQ(face->GlassesPresent(), PLV_GLASS_PRESENT);
  EXPECT_TRUE(face->AgeValid());
  EXPECT_EQ(face->AgeGroup().Lo, 20);
  EXPECT_EQ(face->AgeGroup().Hi, 30);
  EXPECT_EQ(face->Rotation(), -30);
  EXPECT_EQ(face->TotalTime(), 65432);
  EXPECT_TRUE(face->Tracked());
  EXPECT_EQ(
      tracker->GetFacePoly(1),
      (std::vector<TPoint>{
          {4 * kUnit, 3 * kUnit}, {9 * kUnit, 1 * kUnit}, {12 * kUnit, 8 * kUnit}, {2 * kUnit, 7 * kUnit}}));
  // Intelligent zoom frames the corners' bound.
  EXPECT_EQ(face->Rect(), (TRect{2 * kUnit, 1 * kUnit, 12 * kUnit, 8 * kUnit}));
  // The centre is still zero here: Draw fills it in, and nothing has been drawn.
  EXPECT_EQ(tracker->GetFaceCenter(1).x, 0.0f);

  const TZQFaceFigure* unnamed = tracker->GetFaceByIndex(2);
  EXPECT_EQ(uint8_t(unnamed->Gender()), PLVValueNone);
  EXPECT_EQ(uint8_t(unnamed->GlassesPresent()), PLVValueNone);
  // Missing corners read as four points at (0, 0), not as an empty polygon, so code that walks the
  // corners still finds four.
  EXPECT_EQ(unnamed->FacePoly(), std::vector<TPoint>(4, TPoint{0, 0}));
  EXPECT_FALSE(unnamed->AgeValid());  // age 0 is in no group

  const TZQSelectiveHDContent content = tracker->GetHDContent();
  ASSERT_EQ(content.HDRectList.size(), 1u);
  EXPECT_EQ(content.HDRectList[0], (TRect{1, 2, 3, 4}));
  ASSERT_EQ(static_cast<TZQFaceTrackerInfo*>(tracker->GetSelf())->Data().Areas().size(), 1u);

  // A result without the face tree is empty.
  TResultTree bare("AlaramDetectorFaceTracker");
  // An item the tracker does not read keeps the tree from being empty while FaceTrackerInfo is
  // absent.
  bare.Integer("Other", 1);
  IZQFaceTrackerInfoPtr empty = MakeFaceTrackerInfo(bare);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetFaceCount(), 0);
  EXPECT_EQ(empty->GetStatus(), "Disabled");
}

// Each row sets one face's items and options and compares the whole caption. Frontal and the age
// group go in brackets after the gender, and extra lines are joined by a line feed followed by a
// carriage return, in that order. A custom text replaces the gender and the Frontal mark, keeps
// the age unless HideAge is set, and is picked by track ID modulo the list's size: among three
// texts 7 picks index 1, and -2 also wraps to 1. An empty list falls back to the gender.
TEST(FaceTrackerInfoTest, CaptionTexts) {
  const auto advanced = TZQRenderFigureOptions{TZQRenderFigureOption::rfoAdvancedInfo};
  const auto glassTip = TZQRenderFigureOptions{TZQRenderFigureOption::rfoGlassTip};
  struct Case {
    const char* name;
    std::string gender;
    int32_t age;
    bool frontal;
    TZQRenderFigureOptions options;
    std::string glasses;
    std::shared_ptr<IZQTextList> list;
    int32_t id;
    bool hideAge;
    std::u16string expected;
  } cases[] = {
      {"no gender", "", 0, false, {}, "", nullptr, 0, false, u"Unknown"},
      {"age group and frontal",
       "PLV_GENDER_MALE",
       40,
       true,
       {},
       "",
       nullptr,
       0,
       false,
       u"Male(Frontal, 35-56)"},
      {"gender alone", "PLV_GENDER_FEMALE", 0, false, {}, "", nullptr, 0, false, u"Female"},
      {"frontal alone", "PLV_GENDER_MALE", 0, true, {}, "", nullptr, 0, false, u"Male(Frontal)"},
      {"age alone", "PLV_GENDER_FEMALE", 20, false, {}, "", nullptr, 0, false, u"Female(19-34)"},
      {"times", "PLV_GENDER_MALE", 0, false, advanced, "", nullptr, 0, false,
       u"Male\n\rTotal: 01:05.432\n\rFrontal: 00:00.005"},
      {"glasses", "PLV_GENDER_MALE", 0, false, glassTip, "PLV_GLASS_PRESENT", nullptr, 0, false,
       u"Male\n\rGlasses: Yes"},
      {"no glasses", "PLV_GENDER_MALE", 0, false, glassTip, "PLV_GLASS_NOTPRESENT", nullptr, 0, false,
       u"Male"},
      {"glasses untold", "PLV_GENDER_MALE", 0, false, {}, "PLV_GLASS_PRESENT", nullptr, 0, false, u"Male"},
      {"custom list",
       "PLV_GENDER_MALE",
       40,
       true,
       {},
       "",
       TextList({u"a", u"b\u00e9", u"c"}),
       7,
       false,
       u"b\u00e9 (35-56)"},
      {"custom list without age",
       "PLV_GENDER_MALE",
       40,
       true,
       {},
       "",
       TextList({u"a", u"b", u"c"}),
       7,
       true,
       u"b"},
      {"custom list, negative ID", "", 0, false, {}, "", TextList({u"a", u"b", u"c"}), -2, false, u"b"},
      {"empty custom list", "PLV_GENDER_MALE", 0, false, {}, "", TextList({}), -2, false, u"Male"},
  };
  for (const Case& c : cases) {
    TResultTree tree("AlaramDetectorFaceTracker");
    IZQDataPtr item =
        AddFace(tree.Child("FaceTrackerInfo")->ReadZQData("Faces"), {c.id, {}, c.gender, c.age, c.frontal});
    // Both times are written for each row, so rows without rfoAdvancedInfo also show that they
    // stay out of the caption. 65432 ms is 1 minute, 5 seconds and 432 ms, hence 01:05.432.
    item->WriteInt64("TotalTime", 65432);
    item->WriteInt64("FrontalTime", 5);
    if (!c.glasses.empty()) item->WriteString("GlassesPresent", c.glasses);
    IZQFaceTrackerInfoPtr tracker = MakeFaceTrackerInfo(tree);
    ASSERT_NE(tracker, nullptr) << c.name;
    if (c.list) {
      TZQFaceTrackerCustomizeInfo custom;
      custom.CustomTextList = c.list;
      custom.HideAge = c.hideAge;
      tracker->SetCustomizeInfo(custom);
    }
    TZQFaceFigure* face = tracker->GetFaceByIndex(0);
    face->SetRenderOptions(c.options);
    EXPECT_EQ(face->CaptionText(), c.expected) << c.name;
  }
  // Minutes run on past an hour: 6000000 ms is 6000 s, written as 100 minutes.
  EXPECT_EQ(FaceDurationText(6000000), "100:00.000");
  EXPECT_EQ(FaceDurationText(610050), "10:10.050");
}

TEST(FaceTrackerInfoTest, UprightFaceCaptionUnderItAndArrowStraightDown) {
  TOverlayTestDevice device(128, 96);
  ASSERT_TRUE(device.Valid());
  IZQFaceTrackerInfoPtr tracker = MakeFaces({{1, Box(20, 8, 60, 40)}});
  ASSERT_NE(tracker, nullptr);
  tracker->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(tracker->GetFaceCenter(0).x, 40.0f);
  EXPECT_EQ(tracker->GetFaceCenter(0).y, 24.0f);
  EXPECT_EQ(tracker->GetMaleCount() + tracker->GetFemaleCount(), 0);

  // The face: green translucent fill inside a green border.
  const uint32_t inside = device.Pixel(40, 20);
  // The fill over black has green alone, at about a quarter of full strength: between 0x30 and
  // 0x50 of 0xFF.
  EXPECT_EQ(inside & 0x00FF00FFu, 0u);
  EXPECT_GT((inside >> 8) & 0xFF, 0x30u);
  EXPECT_LT((inside >> 8) & 0xFF, 0x50u);
  const TRect row =
      PixelBound(device, [](uint32_t p) { return p == kGreenBorder; }, nullptr, {0, 20, 128, 21});
  EXPECT_NEAR(row.Left, 20, 1);
  EXPECT_NEAR(row.Right, 60, 1);

  float w, h;
  CaptionSize(device, u"Unknown", w, h);
  ASSERT_GT(h, 8);
  // The box lies under the lower edge, centred on its middle, text width + 10.
  const TRect box = PixelBound(device, [](uint32_t p) { return p == kGreenBorder; }, nullptr,
                               {0, 42, 128, int32_t(40 + h + 2)});
  int32_t textCount = 0;
  const TRect text = PixelBound(device, IsText, &textCount);
  // The box was searched from row 42 down, clear of the face's own border at 40, so its Top says
  // nothing and is not compared.
  EXPECT_NEAR(box.Left, 40 - w / 2, 1);
  EXPECT_NEAR(box.Right, 40 + w / 2, 1);
  EXPECT_NEAR(box.Bottom, 40 + h, 1.5);
  EXPECT_GT(textCount, 20);
  EXPECT_GE(text.Left, 40 - w / 2 + 4);
  EXPECT_LE(text.Right, 40 + w / 2 - 4);
  EXPECT_GE(text.Top, 40);
  EXPECT_LE(text.Bottom, 40 + h);
  // The arrow for rotation 0 runs down from the middle of the box's lower edge.
  const TRect arrow = PixelBound(device, [](uint32_t p) { return p == kArrow; });
  // The arrow leaves from the box's lower edge and reaches at most 25 pixels further. More than 15
  // high and at most 12 wide means it points straight down; a slanted one would spread sideways.
  EXPECT_GE(arrow.Top, 40 + h - 1);
  EXPECT_LE(arrow.Bottom, 40 + h + 25 + 1);
  EXPECT_GT(arrow.Bottom - arrow.Top, 15);
  EXPECT_LE(arrow.Right - arrow.Left, 12);
  EXPECT_NEAR((arrow.Left + arrow.Right) / 2.0, 40, 1.5);
}

TEST(FaceTrackerInfoTest, TurnedFaceTurnsItsCaption) {
  TOverlayTestDevice device(128, 96);
  ASSERT_TRUE(device.Valid());
  // Upright male first, then the same face a quarter turn clockwise about
  // its centre (40, 24): its lower edge runs up the left side at x = 24.
  float w, h;
  CaptionSize(device, u"Male", w, h);
  int32_t uprightCount = 0, turnedCount = 0;
  IZQFaceTrackerInfoPtr upright = MakeFaces({{1, Box(20, 8, 60, 40), "PLV_GENDER_MALE"}});
  // With the arrow off, what is added around the face is the caption alone, which makes the two
  // drawings comparable.
  upright->SetRenderFigureOption(TZQRenderFigureOption::rfoDirection, false);
  upright->Draw(device.DirectX(), device.RenderData());
  const TRect up = PixelBound(device, IsText, &uprightCount);

  device.Clear(kBlack);
  // The first corner is now at the upper right and the last at the upper left: the lower edge,
  // corner three to corner four, runs from (24, 44) up to (24, 4).
  IZQFaceTrackerInfoPtr turned = MakeFaces({{1, {{56, 4}, {56, 44}, {24, 44}, {24, 4}}, "PLV_GENDER_MALE"}});
  turned->SetRenderFigureOption(TZQRenderFigureOption::rfoDirection, false);
  turned->Draw(device.DirectX(), device.RenderData());
  const TRect side = PixelBound(device, IsText, &turnedCount);
  ASSERT_GT(uprightCount, 20);
  // The same glyphs, a quarter turned: the text runs down the edge, left of it.
  EXPECT_NEAR(turnedCount, uprightCount, uprightCount / 10);
  EXPECT_NEAR(side.Right - side.Left, up.Bottom - up.Top, 1);
  EXPECT_NEAR(side.Bottom - side.Top, up.Right - up.Left, 1);
  EXPECT_GE(side.Left, 24 - h - 1);
  EXPECT_LE(side.Right, 24);
  EXPECT_GE(side.Top, 24 - w / 2);
  EXPECT_LE(side.Bottom, 24 + w / 2);
  // The box border (blue for a male face) lies along the turned edge too.
  const TRect border =
      PixelBound(device, [](uint32_t p) { return p == 0xFF0000FFu; }, nullptr, {0, 0, 22, 96});
  // The strip stops at x = 22 to leave out the face's own blue border at 24. It also cuts the box,
  // so the right side is not compared.
  EXPECT_NEAR(border.Left, 24 - h, 1.5);
  EXPECT_NEAR(border.Top, 24 - w / 2, 1.5);
  EXPECT_NEAR(border.Bottom, 24 + w / 2, 1.5);
}

TEST(FaceTrackerInfoTest, ScaleForHeadGrowsTheQuadrilateral) {
  TOverlayTestDevice device(256, 200);
  ASSERT_TRUE(device.Valid());
  // Here 256 pixels span the 16384 units, so a pixel is 64 of them. The box leaves 20 pixels on
  // the left and 50 above, enough for the growth to stay on the device.
  IZQFaceTrackerInfoPtr tracker = MakeFaces({{1, Box(20, 50, 120, 150)}}, 16384 / 256);
  TZQFaceTrackerCustomizeInfo custom;
  custom.ScaleForHead = true;
  custom.TextBackColor = 0xFF202020u;
  custom.TextColor = 0xFFFFFFFFu;
  tracker->SetCustomizeInfo(custom);
  tracker->SetRenderFigureOption(TZQRenderFigureOption::rfoDirection, false);
  tracker->Draw(device.DirectX(), device.RenderData());
  // 15 pixels out on both sides, 45 up and 16.5 down.
  const TRect face = PixelBound(device, [](uint32_t p) { return p == kGreenBorder; });
  EXPECT_NEAR(face.Left, 5, 1);
  EXPECT_NEAR(face.Right, 135, 1);
  EXPECT_NEAR(face.Top, 5, 1);
  // The lower edge is taken from column 10, which is inside the grown face but beside the caption
  // centred at x = 70; the caption's border can share the face's green and would push face.Bottom
  // down.
  int32_t lowest = -1;
  for (int32_t y = 0; y < device.Height(); ++y)
    if (device.Pixel(10, y) != kBlack) lowest = y;
  EXPECT_NEAR(lowest, 166.5, 1);
}

TEST(FaceTrackerInfoTest, CustomisedFacesWearTheHostsTexturesByGender) {
  TOverlayTestDevice device(128, 96);
  ASSERT_TRUE(device.Valid());
  int32_t male = -1, female = -1;
  for (int32_t* id : {&male, &female})
    ASSERT_EQ(DirectXResources().CreateTexture(&device.DirectX(), 2, 2, 1, 0, D3DFMT_A8R8G8B8,
                                               D3DPOOL_MANAGED, *id),
              S_OK);
  device.DirectX().FillTexture(male, 0xFFC00000u);
  device.DirectX().FillTexture(female, 0xFF0000C0u);
  IZQFaceTrackerInfoPtr tracker = MakeFaces({{1, Box(4, 4, 36, 30), "PLV_GENDER_MALE"},
                                             {2, Box(44, 4, 76, 30), "PLV_GENDER_FEMALE"},
                                             {3, Box(84, 4, 116, 30)}});
  TZQFaceTrackerCustomizeInfo custom;
  custom.CustomMaleID = male;
  custom.CustomFemaleID = female;
  tracker->SetCustomizeInfo(custom);
  tracker->SetRenderFigureOption(TZQRenderFigureOption::rfoDirection, false);
  tracker->Draw(device.DirectX(), device.RenderData());
  // The exact texture colour means that the texture covers the face unblended, in place of the
  // translucent fill.
  EXPECT_EQ(device.Pixel(20, 16), 0xFFC00000u);
  EXPECT_EQ(device.Pixel(60, 16), 0xFF0000C0u);
  // Any other gender keeps the plain translucent green.
  EXPECT_EQ(device.Pixel(100, 16) & 0x00FF00FFu, 0u);
  EXPECT_GT((device.Pixel(100, 16) >> 8) & 0xFF, 0x30u);
  // Released after the draw, which still needs them; success also shows that the overlay has not
  // released them itself.
  EXPECT_TRUE(DirectXResources().ReleaseTexture(male));
  EXPECT_TRUE(DirectXResources().ReleaseTexture(female));
}

TEST(FaceTrackerInfoTest, CustomisedCaptionColoursAndHiddenFaces) {
  TOverlayTestDevice device(128, 96);
  ASSERT_TRUE(device.Valid());
  float w, h;
  CaptionSize(device, u"Unknown", w, h);
  // The fallback colour, given as TextBackColor; a row that expects it shows that the custom back
  // colours were not used.
  const uint32_t plainBox = 0xFF101080u;
  struct Case {
    const char* name;
    int32_t id;
    TZQColorArray backs, texts;
    uint32_t box;
  } cases[] = {
      {"picked by track ID", 4, {0xFF800000u, 0xFF008000u, 0xFF000080u}, {1, 2, 3}, 0xFF008000u},
      {"negative track ID", -2, {0xFF800000u, 0xFF008000u, 0xFF000080u}, {1, 2, 3}, 0xFF008000u},
      {"text colours too few", 4, {0xFF800000u, 0xFF008000u, 0xFF000080u}, {1}, plainBox},
      {"no colours", 4, {}, {}, plainBox},
  };
  for (const Case& c : cases) {
    device.Clear(kBlack);
    IZQFaceTrackerInfoPtr tracker = MakeFaces({{c.id, Box(20, 8, 60, 40)}});
    TZQFaceTrackerCustomizeInfo custom;
    // The choice does not vary from draw to draw: the track ID modulo the number of colours makes
    // it, so with three colours 4 gives index 1, and -2 wraps to 1 as well. The text colours have
    // to keep up; with one of them for three back colours the box falls back to TextBackColor.
    custom.RandomSelectColor = true;
    custom.HideTextBorder = true;
    custom.CustomBackColors = c.backs;
    custom.CustomTextColors = c.texts;
    custom.TextBackColor = plainBox;
    tracker->SetCustomizeInfo(custom);
    tracker->Draw(device.DirectX(), device.RenderData());
    // Inside the box's end, before the text starts; the border is the box
    // colour too.
    EXPECT_EQ(device.Pixel(int32_t(std::ceil(40 - w / 2)) + 1, int32_t(40 + h / 2)), c.box) << c.name;
    EXPECT_EQ(device.Pixel(int32_t(std::ceil(40 - w / 2)) + 2, int32_t(40 + h / 2)), c.box) << c.name;
  }

  // Hidden: nothing drawn, but the centre follows the face.
  device.Clear(kBlack);
  IZQFaceTrackerInfoPtr hidden = MakeFaces({{1, Box(20, 8, 60, 40)}});
  TZQFaceTrackerCustomizeInfo custom;
  // Hides the caption and arrow along with the face: the count takes in the whole device.
  custom.DoNotShowFace = true;
  hidden->SetCustomizeInfo(custom);
  hidden->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 128 * 96);
  EXPECT_EQ(hidden->GetFaceCenter(0).x, 40.0f);
  EXPECT_EQ(hidden->GetFaceCenter(0).y, 24.0f);

  // A face without corners has no edge to lay a caption on.
  IZQFaceTrackerInfoPtr cornerless = MakeFaces({{1, {}, "PLV_GENDER_MALE", 40, true}});
  // Four corners at (0, 0) may still mark that single pixel, hence the allowance of one. The
  // device needs no clearing, since the hidden face drew nothing.
  cornerless->Draw(device.DirectX(), device.RenderData());
  EXPECT_GE(device.CountPixels(kBlack), 128 * 96 - 1);
  EXPECT_EQ(cornerless->GetFaceCenter(0).x, 0.0f);
}

}  // namespace
}  // namespace duzudora::test
