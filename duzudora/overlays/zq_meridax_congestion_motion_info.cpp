/*
 * Gives the congestion overlay its interface identifier and a constructor that forwards both
 * arguments unchanged to the thin template base, where the zone's overlay and data types are
 * joined.
 */
#include "duzudora/overlays/zq_meridax_congestion_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxCongestionInfoID = {
    0xDDD9276Bu, 0x3CECu, 0x4880u, {0x8E, 0x77, 0x93, 0x98, 0x05, 0x3F, 0x72, 0xE8}};

}  // namespace

TZQMeridaxCongestionInfo::TZQMeridaxCongestionInfo(const IZQDataPtr& Data,
                                                   const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxCongestionInfo::GetInterfaceID() { return kMeridaxCongestionInfoID; }

}  // namespace duzudora
