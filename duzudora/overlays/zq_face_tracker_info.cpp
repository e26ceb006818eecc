/*
 * Reads the faces of a tracking result and draws each as a tinted or textured quad with a caption
 * box along its lower edge and, if enabled, a direction arrow. TZQFaceTrackerInfoData owns the
 * faces in a list keyed by track ID, and TZQFaceTrackerInfo passes that list to the common figure
 * rendering. SetCustomizeInfo hands texts, colours and pictures to the faces and must come before
 * drawing to have an effect. Drawing also stores each face's screen centre, which GetFaceCenter
 * reports later.
 */
#include "duzudora/overlays/zq_face_tracker_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_overlay_texts.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_fonts.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

const TGUID kFaceTrackerInterfaceID = {
    0x09490C80u, 0x0C45u, 0x4E1Bu, {0xA1, 0xD4, 0x16, 0x6C, 0x33, 0x63, 0xC7, 0xDB}};

// Colours here are ARGB with alpha in the top byte: 0xA0202020 is a dark grey at 160/255 opacity.
constexpr uint32_t kCaptionTextColor = 0xFFFFFFFFu;
constexpr uint32_t kCaptionBoxColor = 0xA0202020u;
constexpr uint32_t kFaceArrowColor = 0xFFFFFF00u;
constexpr uint32_t kTexturedFaceColor = 0xFFFFFFFFu;
// A lower edge shorter than this gives no direction to lay the caption on.
constexpr float kShortestEdge = 0.0001f;

// The fill is translucent (alpha 0x40, a quarter) so that the face stays visible under it; the
// border is opaque.
struct TGenderColors {
  uint32_t Fill, Border;
};

TGenderColors GenderColors(TPLVGender AGender) {
  switch (AGender) {
    case PLV_GENDER_MALE:
      return {0x400000FFu, 0xFF0000FFu};
    case PLV_GENDER_FEMALE:
      return {0x40FF0000u, 0xFFFF0000u};
    default:
      return {0x4000FF00u, 0xFF00FF00u};
  }
}

// AIndex mod ACount in 0 .. ACount - 1, for IDs of either sign.
size_t WrapIndex(int64_t AIndex, size_t ACount) {
  // The C++ remainder takes the sign of AIndex, hence the second step: -1 with 3 entries gives -1,
  // then 2, and 7 gives 1. ACount must not be 0, which both callers check first.
  const auto n = int64_t(ACount);
  return size_t(((AIndex % n) + n) % n);
}

// Pads but never cuts: 7 gives "07" and 125 stays "125".
std::string TwoDigits(int64_t AValue) { return (AValue < 10 ? "0" : "") + std::to_string(AValue); }

// Switches alpha blending on for its scope and off after it, also when
// drawing raises.
class TBlendScope {
 public:
  explicit TBlendScope(TZQDirectX& ADirectX) : FDirectX(ADirectX) { FDirectX.SetAlphaBlend(true); }
  // Switches off and does not restore the earlier state, so once a nested scope ends, blending is
  // off in the outer one too. Code that needs blending after that has to open its own scope, as
  // each polygon in TZQFaceFigure::Draw does.
  ~TBlendScope() { FDirectX.SetAlphaBlend(false); }
  TBlendScope(const TBlendScope&) = delete;
  TBlendScope& operator=(const TBlendScope&) = delete;

 private:
  TZQDirectX& FDirectX;
};

}  // namespace

std::string FaceDurationText(int64_t AMSec) {
  // 83045 ms gives "01:23.045". Minutes are not carried into hours, so 3725000 ms gives
  // "62:05.000".
  const int64_t minutes = AMSec / 60000, seconds = (AMSec % 60000) / 1000, msec = AMSec % 1000;
  const std::string ms = (msec < 10 ? "00" : msec < 100 ? "0" : "") + std::to_string(msec);
  return TwoDigits(minutes) + ":" + TwoDigits(seconds) + "." + ms;
}

// ---- face -----------------------------------------------------------------------------

std::unique_ptr<TZQFaceFigure> TZQFaceFigure::Create(const IZQDataPtr& AData, const std::string& AIDName) {
  std::unique_ptr<TZQFaceFigure> face(new TZQFaceFigure(AIDName));
  face->LoadFromZQData(AData);
  return face;
}

void TZQFaceFigure::LoadFromZQData(const IZQDataPtr& AData) {
  // Null data leaves the figure as it was. The base load is not called, so each field this class
  // needs is read here.
  if (!AData) return;
  const IZQDataPtr corners = AData->ReadZQData("Face");
  FFacePoly.clear();
  // Four corners are stored even if some are missing, which read as 0; the rectangle below relies
  // on the first one being there. Draw takes them as top left, top right, bottom right and bottom
  // left.
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    FFacePoly.push_back({corners->ReadInteger("X" + n, 0), corners->ReadInteger("Y" + n, 0)});
  }
  FID = AData->ReadInteger(FIDName, 0);
  FAge = AData->ReadInteger("Age", 0);
  // Reset first, so that a reload cannot keep a bound of the earlier group.
  FAgeGroup = {};
  FAgeValid = ReadAgeGroup(FAge, AData, FAgeGroup);
  FRot = AData->ReadInteger("RotationDeg", 0);
  FGender = TPLVGender(AData->ReadEnumDef("Gender", TypeInfo<TPLVGender>(), PLVValueNone));
  FTracked = AData->ReadBoolean("Tracked", false);
  FIsFrontal = AData->ReadBoolean("IsFrontal", false);
  FTotalTime = AData->ReadInt64("TotalTime", 0);
  FFrontalTime = AData->ReadInt64("FrontalTime", 0);
  FGlassesPresent =
      TPLVGlassesPresent(AData->ReadEnumDef("GlassesPresent", TypeInfo<TPLVGlassesPresent>(), PLVValueNone));

  // Starts from the first corner and not from zero, which would stretch the box of each face to
  // the picture's origin. The result also encloses a tilted face.
  FRect = {FFacePoly[0].X, FFacePoly[0].Y, FFacePoly[0].X, FFacePoly[0].Y};
  for (const TPoint& p : FFacePoly) {
    FRect.Left = std::min(FRect.Left, p.X);
    FRect.Top = std::min(FRect.Top, p.Y);
    FRect.Right = std::max(FRect.Right, p.X);
    FRect.Bottom = std::max(FRect.Bottom, p.Y);
  }
  // The centre is in screen coordinates and stays (0, 0) until the first Draw. A reload also
  // switches the customisation off, so SetCustomizeInfo has to be called again.
  FFaceCenter = {0, 0};
  FIsCustomize = false;
}

void TZQFaceFigure::SetCustomizeInfo(const TZQFaceTrackerCustomizeInfo& ACustomInfo) {
  FCustomInfo = ACustomInfo;
  FIsCustomize = true;
}

std::u16string TZQFaceFigure::CaptionText() const {
  std::string text = GenderToText(FGender);
  const auto range = [&] { return std::to_string(FAgeGroup.Lo) + "-" + std::to_string(FAgeGroup.Hi); };
  // The brackets hold the frontal mark, the age range or both, as in "(25-34)" for the age alone,
  // and are left out when there is neither.
  if (FAgeValid || FIsFrontal) {
    text += "(";
    if (FIsFrontal) text += OverlayText(TZQOverlayTextID::otFrontal);
    if (FAgeValid) text += (FIsFrontal ? ", " : "") + range();
    text += ")";
  }
  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoAdvancedInfo))
    text += "\n\r" + OverlayText(TZQOverlayTextID::otTotal) + ": " + FaceDurationText(FTotalTime) + "\n\r" +
            OverlayText(TZQOverlayTextID::otFrontal) + ": " + FaceDurationText(FFrontalTime);
  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoGlassTip) && FGlassesPresent == PLV_GLASS_PRESENT)
    text += "\n\r" + OverlayText(TZQOverlayTextID::otGlasses) + " " + OverlayText(TZQOverlayTextID::otYes);
  // An empty caption list is no list.
  const auto& list = FCustomInfo.CustomTextList;
  // A custom text replaces everything built so far, extra lines included. It is chosen by track
  // ID, so a face keeps its text from frame to frame: ID 7 with 3 entries takes entry 1. The count
  // test also keeps WrapIndex from dividing by 0.
  if (FIsCustomize && list && list->GetCount() > 0) {
    text = Utf16ToUtf8(list->GetItem(int32_t(WrapIndex(FID, size_t(list->GetCount())))));
    if (FAgeValid && !FCustomInfo.HideAge) text += " (" + range() + ")";
  }
  return Utf8ToUtf16(text);
}

void TZQFaceFigure::Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData) {
  std::array<D3DXVECTOR2, 4> p;
  for (size_t i = 0; i < 4; ++i) {
    // A figure that was never loaded has no corners; they are taken as (0, 0) and not read past
    // the end.
    const TPoint s = VirtualPointToScreen(i < FFacePoly.size() ? FFacePoly[i] : TPoint{0, 0}, ARenderData);
    p[i] = {float(s.X), float(s.Y)};
  }
  // Computed before the early return, so that GetFaceCenter also works for faces that are not
  // shown.
  FFaceCenter = {(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
  if (FIsCustomize && FCustomInfo.DoNotShowFace) return;

  float mx = 0, my = 0;
  // Enlarges the face box towards the whole head, mostly upwards. A 100 by 100 box has margins of
  // 15: each side moves out by 15, the top up by 45 and the bottom down by 16.5, giving 130 by
  // 161.5. Otherwise the margins are 0 and the quad is the face itself.
  if (FIsCustomize && FCustomInfo.ScaleForHead) {
    mx = 0.15f * (p[1].x - p[0].x);
    my = 0.15f * (p[3].y - p[0].y);
  }
  const TGenderColors colors = GenderColors(FGender);
  const std::array<D3DXVECTOR2, 4> v = {
      D3DXVECTOR2{p[0].x - mx, p[0].y - 3 * my}, D3DXVECTOR2{p[1].x + mx, p[1].y - 3 * my},
      D3DXVECTOR2{p[2].x + mx, p[2].y + 1.1f * my}, D3DXVECTOR2{p[3].x - mx, p[3].y + 1.1f * my}};
  const std::array<TZQScreenVertex, 4> quad = {
      ScreenVertex(v[0], {0, 0}, colors.Fill), ScreenVertex(v[1], {1, 0}, colors.Fill),
      ScreenVertex(v[2], {1, 1}, colors.Fill), ScreenVertex(v[3], {0, 1}, colors.Fill)};

  // Pictures exist only for the two known genders; other faces keep the coloured quad even when
  // customised.
  const bool textured = FIsCustomize && (FGender == PLV_GENDER_MALE || FGender == PLV_GENDER_FEMALE);
  {
    TBlendScope blend(ADirectX);
    if (textured) {
      ADirectX.SetTexture(FGender == PLV_GENDER_MALE ? FCustomInfo.CustomMaleID : FCustomInfo.CustomFemaleID);
      ADirectX.RenderTexturedPolygon(quad, kTexturedFaceColor);
    } else {
      ADirectX.RenderPolygon(quad, colors.Border, true);
    }
  }
  // Deselects the custom picture, so that the caption box is not drawn with it.
  ADirectX.SetTexture(-1);

  // The caption box on the lower edge, from bottom-right to bottom-left.
  const D3DXVECTOR2 e{v[3].x - v[2].x, v[3].y - v[2].y};
  const float length = std::hypot(e.x, e.y);
  // Written as a negation so that a NaN length returns too. The divisions by length below depend
  // on this; a face without a usable edge gets neither caption nor arrow.
  if (!(length >= kShortestEdge)) return;
  const std::u16string text = CaptionText();
  const TZQDXRect measured = ADirectX.GetTextRect(text, ARenderData.FPanel, DT_CENTER | DT_BOTTOM);
  // The 10 extra units leave 5 on either side of the text, which is why the origin is moved 5
  // along the edge.
  const float w = measured.GetWidth() + 10, h = measured.GetHeight();
  // u runs along the edge and n points away from the face. With the edge from (200, 300) to (100,
  // 300) and a text 50 wide, w is 60, m is (150, 300), a is (120, 300), b is (180, 300) and the
  // text starts at (125, 300).
  const D3DXVECTOR2 u{e.x / length, e.y / length}, n{e.y / length, -e.x / length};
  const D3DXVECTOR2 m{v[2].x + e.x / 2, v[2].y + e.y / 2};
  const D3DXVECTOR2 a{m.x + u.x * w / 2, m.y + u.y * w / 2}, b{m.x - u.x * w / 2, m.y - u.y * w / 2};
  const D3DXVECTOR2 origin{a.x - 5 * u.x, a.y - 5 * u.y};
  // Compares straight up with the edge's normal towards the face. On an upright face both point
  // the same way and the text is not turned.
  const float angle = AngleBetweenVectors({0, -1}, {-e.y, e.x}, true);

  // Later choices override earlier ones: the plain colours, then the custom pair, then a pair from
  // the lists.
  uint32_t textColor = kCaptionTextColor, boxColor = kCaptionBoxColor;
  if (FIsCustomize) {
    textColor = FCustomInfo.TextColor;
    boxColor = FCustomInfo.TextBackColor;
    const TZQColorArray& backs = FCustomInfo.CustomBackColors;
    if (FCustomInfo.RandomSelectColor && !backs.empty()) {
      // Colour pairs by track ID; a missing text colour keeps the plain pair.
      const size_t k = WrapIndex(FID, backs.size());
      if (k < FCustomInfo.CustomTextColors.size()) {
        textColor = FCustomInfo.CustomTextColors[k];
        boxColor = backs[k];
      }
    }
  }
  // Drawing the border in the box's own colour is how it gets hidden.
  const uint32_t border = FIsCustomize && FCustomInfo.HideTextBorder ? boxColor : colors.Border;
  const std::array<TZQScreenVertex, 4> box = {ScreenVertex(a, {0, 0}, boxColor),
                                              ScreenVertex(b, {0, 0}, boxColor),
                                              ScreenVertex({b.x + n.x * h, b.y + n.y * h}, {0, 0}, boxColor),
                                              ScreenVertex({a.x + n.x * h, a.y + n.y * h}, {0, 0}, boxColor)};
  {
    TBlendScope blend(ADirectX);
    ADirectX.RenderPolygon(box, border, true);
  }

  D3DXMATRIX transform;
  // Turns the text by the edge's tilt and moves it to the origin, so the text itself is drawn
  // without a position.
  D3DXMatrixAffineTransformation2D(&transform, 1.0f, nullptr, -angle, &origin);
  TZQTextSpriteBatch sprite(ADirectX, &transform);
  const int32_t fontID =
      FIsCustomize && FCustomInfo.TextFont != -1 ? FCustomInfo.TextFont : ADirectX.DirectXFont();
  // Without a sprite only the text is skipped; the arrow is still drawn.
  if (sprite.Sprite())
    FontDrawText(D3DXFontOf(DirectXResources().GetFont(fontID)), sprite.Sprite(), text, DT_CENTER, textColor);

  if (FRenderOptions.Contains(TZQRenderFigureOption::rfoDirection)) {
    const D3DXVECTOR2 start{m.x + n.x * h, m.y + n.y * h};
    // Starts at the middle of the box's outer edge and is 25 long. FRot is in degrees with 0
    // pointing down the screen and 90 to the right.
    const double r = FRot * std::numbers::pi / 180;
    const D3DXVECTOR2 end{start.x + float(25 * std::sin(r)), start.y + float(25 * std::cos(r))};
    ADirectX.RenderDirection(start, end, kFaceArrowColor, border, 4.0f);
  }
}

// ---- data ---------------------------------------------------------------------------

TZQFaceTrackerInfoData::TZQFaceTrackerInfoData(const IZQDataPtr& Data)
    : FFaces(std::make_shared<TZQFigureIDList>(otOwner)) {
  const IZQDataPtr info = Data->ReadZQData("FaceTrackerInfo");
  FOSD = info->ReadString("OSD", "");
  FStatus = info->ReadString("Status", "Disabled");
  const IZQDataPtr faces = info->ReadZQData("Faces");
  const int32_t count = faces->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TZQFaceFigure> face = TZQFaceFigure::Create(faces->ReadZQData(i), "TrackID");
    // Faces of another or no gender enter neither count, so the two may add up to less than
    // GetFaceCount.
    if (face->Gender() == PLV_GENDER_MALE) ++FMaleCount;
    if (face->Gender() == PLV_GENDER_FEMALE) ++FFemaleCount;
    // Ownership is given up only after the list has taken the face, so a raise in AddObject does
    // not leak it.
    FFaces->AddObject(int32_t(face->ID()), face.get());
    face.release();
  }
  FHDContent = ReadSelectiveHD(info->ReadZQData("SelectiveHD"));
  FAreas = ReadMask(info->ReadZQData("Areas"));
}

int32_t TZQFaceTrackerInfoData::GetFaceCount() const { return FFaces->GetCount(); }

TZQFaceFigure* TZQFaceTrackerInfoData::GetFaceByID(int32_t AID) const {
  return dynamic_cast<TZQFaceFigure*>(FFaces->GetObjectByItem(AID));
}

TZQFaceFigure* TZQFaceTrackerInfoData::GetFaceByIndex(int32_t AIndex) const {
  return dynamic_cast<TZQFaceFigure*>(FFaces->GetObject(AIndex));
}

int32_t TZQFaceTrackerInfoData::IndexOfFace(int32_t AID) const { return FFaces->IndexOf(AID); }

// ---- overlay ------------------------------------------------------------------------

TZQFaceTrackerInfo::TZQFaceTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQFaceTrackerInfoData>(ResultData(Data))) {
  // These two options are on from the start; the time lines of rfoAdvancedInfo are not enabled
  // here.
  SetRenderFigureOption(TZQRenderFigureOption::rfoGlassTip, true);
  SetRenderFigureOption(TZQRenderFigureOption::rfoDirection, true);
}

TGUID TZQFaceTrackerInfo::GetInterfaceID() { return kFaceTrackerInterfaceID; }

D3DXVECTOR2 TZQFaceTrackerInfo::GetFaceCenter(int32_t AIndex) {
  const TZQFaceFigure* face = FData->GetFaceByIndex(AIndex);
  return face ? face->FaceCenter() : D3DXVECTOR2{0, 0};
}

void TZQFaceTrackerInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  // Gives the drawing below a known state, whatever was drawn before.
  DirectX.SetTexture(-1);
  DirectX.SetAlphaTest(false);
  TBlendScope blend(DirectX);
  if (FShowOSD)
    DirectX.RenderText(Utf8ToUtf16(FData->OSD()), TRect(ARenderData.FPanel), DT_LEFT | DT_TOP, true, false);
  if (!ARenderData.FMaskOnly) DrawMatchedFigures(DirectX, ARenderData);
}

void TZQFaceTrackerInfo::DrawMatchedFigures(TZQDirectX& DirectX,
                                            const TZQMotionInfoRenderingData& ARenderData) {
  const std::vector<TObject*> faces = FData->Faces().GetObjects();
  RenderFigureList(faces, DirectX, ARenderData, FFigureRenderOptions, true);
}

void TZQFaceTrackerInfo::SetCustomizeInfo(const TZQFaceTrackerCustomizeInfo& ACustomInfo) {
  const int32_t count = FData->GetFaceCount();
  // Reaches only the faces of this result; an overlay built for a later result needs its own call.
  for (int32_t i = 0; i < count; ++i)
    if (TZQFaceFigure* face = FData->GetFaceByIndex(i)) face->SetCustomizeInfo(ACustomInfo);
}

}  // namespace duzudora
