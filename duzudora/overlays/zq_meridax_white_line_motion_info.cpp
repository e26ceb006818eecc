/*
 * Gives the tripwire drawing an identity of its own for white-line violations; the constructor
 * adds nothing to the thin base, which reads the result's "Data".
 */
#include "duzudora/overlays/zq_meridax_white_line_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxWhiteLineInfoID = {
    0x1E2C2648u, 0x5AC3u, 0x4918u, {0x92, 0x4B, 0x16, 0x02, 0x94, 0x5F, 0x2B, 0x5C}};

}  // namespace

TZQMeridaxWhiteLineInfo::TZQMeridaxWhiteLineInfo(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {}

TGUID TZQMeridaxWhiteLineInfo::GetInterfaceID() { return kMeridaxWhiteLineInfoID; }

}  // namespace duzudora
