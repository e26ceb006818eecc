/*
 * Gives the multi-tripwire drawing an identity of its own for wrong turns; the thin base builds
 * that overlay without a result, then reads "Data" itself.
 */
#include "duzudora/overlays/zq_meridax_wrong_turn_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxWrongTurnInfoID = {
    0x936DA1C1u, 0x351Cu, 0x44ECu, {0xBD, 0x6C, 0xBA, 0x87, 0xBA, 0xD5, 0x77, 0xE4}};

}  // namespace

TZQMeridaxWrongTurnInfo::TZQMeridaxWrongTurnInfo(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxWrongTurnInfo::GetInterfaceID() { return kMeridaxWrongTurnInfoID; }

}  // namespace duzudora
