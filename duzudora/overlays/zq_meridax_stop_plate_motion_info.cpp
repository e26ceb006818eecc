/*
 * Gives the tripwire drawing an identity of its own for stop violations; the constructor only
 * forwards to the thin base, which reads the result's "Data" subtree.
 */
#include "duzudora/overlays/zq_meridax_stop_plate_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxStopPlateInfoID = {
    0x646FDF0Du, 0x340Au, 0x4938u, {0xB6, 0x30, 0x97, 0x6A, 0x3E, 0x16, 0x83, 0x84}};

}  // namespace

TZQMeridaxStopPlateInfo::TZQMeridaxStopPlateInfo(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxStopPlateInfo::GetInterfaceID() { return kMeridaxStopPlateInfoID; }

}  // namespace duzudora
