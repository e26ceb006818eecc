/*
 * Gives the direction-zone drawing an identity of its own for wrong-way results; the thin base
 * builds that overlay without a result, then reads "Data" itself.
 */
#include "duzudora/overlays/zq_meridax_wrong_way_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxWrongWayInfoID = {
    0x51B3EC16u, 0x2394u, 0x46F1u, {0xA6, 0x85, 0xAE, 0x6A, 0xE3, 0x13, 0xAB, 0xE8}};

}  // namespace

TZQMeridaxWrongWayInfo::TZQMeridaxWrongWayInfo(const IZQDataPtr& Data,
                                               const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxWrongWayInfo::GetInterfaceID() { return kMeridaxWrongWayInfoID; }

}  // namespace duzudora
