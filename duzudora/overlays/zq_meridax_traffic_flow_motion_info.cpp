/*
 * Shows a traffic-flow lane by reusing the lane overlay whole, with the strip texture switched
 * off.
 */
#include "duzudora/overlays/zq_meridax_traffic_flow_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxTrafficFlowInfoID = {
    0x3E6F93F0u, 0x7F4Eu, 0x47D2u, {0xA6, 0x41, 0x6D, 0xB7, 0xE3, 0xD8, 0xA4, 0x63}};

}  // namespace

TZQMeridaxTrafficFlowInfo::TZQMeridaxTrafficFlowInfo(const IZQDataPtr& Data,
                                                     const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {
  // The base constructor has finished by now, so this replaces whatever value it left.
  FUseStripTexture = false;
}

TGUID TZQMeridaxTrafficFlowInfo::GetInterfaceID() { return kMeridaxTrafficFlowInfoID; }

}  // namespace duzudora
