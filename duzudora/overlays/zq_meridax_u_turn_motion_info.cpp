/*
 * Gives the tripwire drawing an identity of its own for U-turns; the thin base does the reading,
 * and without a result FData stays unset.
 */
#include "duzudora/overlays/zq_meridax_u_turn_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxUTurnInfoID = {
    0x26844127u, 0xA247u, 0x43FCu, {0xAD, 0xD6, 0x8F, 0xD6, 0x00, 0x5C, 0xD2, 0x11}};

}  // namespace

TZQMeridaxUTurnInfo::TZQMeridaxUTurnInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxUTurnInfo::GetInterfaceID() { return kMeridaxUTurnInfoID; }

}  // namespace duzudora
