/*
 * Gives the tripwire drawing an identity of its own for traffic lines; construction is left to the
 * thin base, which fills FData only when a result is given.
 */
#include "duzudora/overlays/zq_meridax_traffic_line_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxTrafficLineInfoID = {
    0x9C1F6022u, 0x9D51u, 0x46F4u, {0xA0, 0x0E, 0xF6, 0x36, 0x07, 0xE5, 0x6F, 0x99}};

}  // namespace

TZQMeridaxTrafficLineInfo::TZQMeridaxTrafficLineInfo(const IZQDataPtr& Data,
                                                     const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxTrafficLineInfo::GetInterfaceID() { return kMeridaxTrafficLineInfoID; }

}  // namespace duzudora
