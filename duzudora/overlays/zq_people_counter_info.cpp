/*
 * Builds the people and object counters on top of the tripwire overlay, changing its labels and
 * the data class it parses. A data maker passed up the constructors decides which class FData
 * holds. The object counter reads eight counts in LoadCrossings, turns them into text in
 * CountBlock and places one text on each side of the line in ShowCounters.
 */
#include "duzudora/overlays/zq_people_counter_info.h"

#include <cmath>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_overlay_texts.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

// The count labels' texts.
const char* const kOutText = "OUT";
const char* const kInText = "IN";
const char* const kAllText = "All";

// A text's centre lies this many half-diagonals of its box off the line.
constexpr float kTextDistance = 1.1f;

}  // namespace

// ---- data --------------------------------------------------------------------------

void TZQObjectCounterInfoData::LoadCrossings(const IZQDataPtr& AData) {
  // Replaces the inherited reading of the crossings; a count that is absent reads as 0.
  const IZQDataPtr c = AData->ReadZQData("Crossings");
  FInHuman = c->ReadInteger("In_Human", 0);
  FOutHuman = c->ReadInteger("Out_Human", 0);
  FInVehicle = c->ReadInteger("In_Vehicle", 0);
  FOutVehicle = c->ReadInteger("Out_Vehicle", 0);
  FInSmallObject = c->ReadInteger("In_SmallObject", 0);
  FOutSmallObject = c->ReadInteger("Out_SmallObject", 0);
  FInOther = c->ReadInteger("In_Other", 0);
  FOutOther = c->ReadInteger("Out_Other", 0);
}

// ---- people counter ----------------------------------------------------------------

TZQPeopleCounterInfo::TZQPeopleCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQPeopleCounterInfo(Data, ASourceVideoFrame,
                           [](const IZQDataPtr& AData, const IZQVideoFramePtr& AFrame) {
                             return std::unique_ptr<TZQTripWireInfoData>(
                                 TZQTripWireInfoData::Create(AData, AFrame, kOutText, kInText));
                           }) {}

// The maker comes in as an argument because a virtual call made in this constructor would not
// reach the derived class.
TZQPeopleCounterInfo::TZQPeopleCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame,
                                           TDataMaker AMakeData)
    : TZQTripWireInfo(Data, ASourceVideoFrame, TEmpty{}) {
  // Without a result the maker gets an empty tree instead of null.
  FData = AMakeData(Data ? Data->ReadZQData("Data") : CreateZQData(), ASourceVideoFrame);
  FRTLName = kOutText;
  FLTRName = kInText;
  FShowTripCounts = true;
  FShowForbidenDirections = false;
  SetRenderFigureOption(TZQRenderFigureOption::rfoObjectType, false);
}

// ---- object counter ----------------------------------------------------------------

TZQObjectCounterInfo::TZQObjectCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQPeopleCounterInfo(Data, ASourceVideoFrame, [](const IZQDataPtr& AData, const IZQVideoFramePtr& AFrame) {
        return std::unique_ptr<TZQTripWireInfoData>(
            TZQTripWireInfoData::Create<TZQObjectCounterInfoData>(AData, AFrame, kOutText, kInText));
      }) {}

const TZQObjectCounterInfoData& TZQObjectCounterInfo::CounterData() const {
  // The cast is unchecked and relies on the constructor, whose maker creates FData as a
  // TZQObjectCounterInfoData.
  return static_cast<const TZQObjectCounterInfoData&>(*FData);
}

std::string TZQObjectCounterInfo::CountBlock(bool AOut) const {
  const TZQObjectCounterInfoData& d = CounterData();
  const std::string& name = AOut ? FRTLName : FLTRName;
  const int32_t counts[] = {AOut ? d.FOutHuman : d.FInHuman, AOut ? d.FOutVehicle : d.FInVehicle,
                            AOut ? d.FOutSmallObject : d.FInSmallObject, AOut ? d.FOutOther : d.FInOther};
  if (!FShowDetails) {
    // Adding in 64 bits avoids signed overflow; the cast below then wraps, so 2147483647 + 1 shows
    // as -2147483648.
    int64_t sum = 0;
    for (const int32_t c : counts) sum += c;
    // Summed as 32-bit values.
    return std::string(kAllText) + " " + name + " : " + std::to_string(int32_t(sum));
  }
  // Has to keep the order of counts, since the loop pairs the two arrays by index.
  const TZQOverlayTextID classes[] = {TZQOverlayTextID::otHuman, TZQOverlayTextID::otVehicle,
                                      TZQOverlayTextID::otSmallObject, TZQOverlayTextID::otOther};
  std::string text = name;
  for (size_t i = 0; i < 4; ++i) text += "\r\n" + OverlayText(classes[i]) + " : " + std::to_string(counts[i]);
  return text;
}

void TZQObjectCounterInfo::ShowCounters(TZQDirectX& ADirectX, const TPoint& AVecStart, const TPoint& AVecEnd) {
  const D3DXVECTOR2 v{float(AVecEnd.X - AVecStart.X), float(AVecEnd.Y - AVecStart.Y)};
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  // A segment without length has no sides.
  if (!(length > 0)) return;
  const D3DXVECTOR2 m{float(AVecStart.X) + v.x / 2, float(AVecStart.Y) + v.y / 2};
  for (const bool out : {true, false}) {
    const std::string text = CountBlock(out);
    const TZQDXRect box = ADirectX.GetTextRect(Utf8ToUtf16(text), TZQDXRect(0, 0, 50, 50), DT_CENTER | DT_VCENTER);
    const float diagonal = std::hypot(box.FRight - box.FLeft, box.FBottom - box.FTop);
    // Dividing by the length makes the offset independent of the segment. From (0, 0) to (100, 0)
    // with a box of 30 by 40, the diagonal is 50, k is 0.25 and w is (27.5, 0); OUT is then
    // centred at (50, -27.5) and IN at (50, 27.5).
    const float k = (diagonal / 2) / length;
    const D3DXVECTOR2 w{v.x * k * kTextDistance, v.y * k * kTextDistance};
    const D3DXVECTOR2 offset = out ? D3DXVECTOR2{w.y, -w.x} : D3DXVECTOR2{-w.y, w.x};
    RenderCountLabel(ADirectX, text, {m.x + offset.x, m.y + offset.y});
  }
}

}  // namespace duzudora
