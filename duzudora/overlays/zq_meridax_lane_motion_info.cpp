/*
 * Forwards construction to the thin base over the emergency-lane overlay, whose own constructor
 * sets the stripe flag, so it is not set again here.
 */
#include "duzudora/overlays/zq_meridax_lane_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxLaneInfoID = {
    0x6E6B302Fu, 0xEA57u, 0x475Au, {0x82, 0xC0, 0x32, 0xAB, 0xCE, 0xF6, 0x82, 0x55}};

}  // namespace

TZQMeridaxLaneInfo::TZQMeridaxLaneInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxLaneInfo::GetInterfaceID() { return kMeridaxLaneInfoID; }

}  // namespace duzudora
