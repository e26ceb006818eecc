/*
 * Sets up the forbidden-zone overlay: the thin template base takes the result and the frame, and
 * the constructor body then selects the striped fill.
 */
#include "duzudora/overlays/zq_meridax_forbidden_zone_motion_info.h"

namespace duzudora {

namespace {

const TGUID kMeridaxForbiddenZoneInfoID = {
    0xB4680B60u, 0x789Bu, 0x40C5u, {0xBB, 0xDD, 0xB5, 0x74, 0xC4, 0xF9, 0x25, 0x67}};

}  // namespace

TZQMeridaxForbiddenZoneInfo::TZQMeridaxForbiddenZoneInfo(const IZQDataPtr& Data,
                                                         const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMeridaxThinInfo(Data, ASourceVideoFrame) {
  // Set after the base constructor has run, so this value is the one that stays.
  FUseStripTexture = true;
}

TGUID TZQMeridaxForbiddenZoneInfo::GetInterfaceID() { return kMeridaxForbiddenZoneInfoID; }

}  // namespace duzudora
