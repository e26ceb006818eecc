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
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
