/*
 * Builds the emergency-lane overlay through the thin template base and then turns on its striped
 * fill.
 */
#include "duzudora/overlays/zq_meridax_emergency_lane_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxEmergencyLaneInfoID = {
    0xDF61BF07u, 0x8E86u, 0x468Cu, {0xAE, 0xFF, 0x79, 0x97, 0xEB, 0x12, 0xEE, 0x13}};

}  // namespace

TZQMeridaxEmergencyLaneInfo::TZQMeridaxEmergencyLaneInfo(const IZQDataPtr& Data,
                                                         const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {
  // An inherited member cannot stand in the initializer list, so it is set here, after the base is
  // built.
  FUseStripTexture = true;
}

TGUID TZQMeridaxEmergencyLaneInfo::GetInterfaceID() { return kMeridaxEmergencyLaneInfoID; }

}  // namespace duzudora
