#pragma once
// The intelligent-motion detector's overlay: the entry overlay under its own
// key, with the entry's data and figures.
#include <string>

#include "duzudora/overlays/zq_entry_info.h"

namespace duzudora {

class IZQIntelligentMotionInfo : public virtual IZQEntryInfo {};

class TZQIntelligentMotionInfo : public TZQEntryInfo, public virtual IZQIntelligentMotionInfo {
 public:
  using TInterface = IZQIntelligentMotionInfo;
  using TZQEntryInfo::TZQEntryInfo;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorIntelligentMotion"; }
  static TGUID GetInterfaceID() {
    return {0xEAFBED9Fu, 0x145Au, 0x45C0u, {0x8B, 0x09, 0x13, 0xAF, 0x60, 0x09, 0xFB, 0xFA}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
