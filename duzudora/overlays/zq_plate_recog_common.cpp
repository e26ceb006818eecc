/*
 * Moves a plate's groups between TZQLPRGroupDatas and a ZQData tree, with loading and saving using
 * the same names so that saved groups can be read back, and reads the plate format text.
 */
#include "duzudora/overlays/zq_plate_recog_common.h"

#include "duzudora/core/zq_sys_utils.h"

namespace duzudora {

void TZQLPRGroupDatas::Clear() {
  GroupIndex = -1;
  GroupColor = -1;
  AdditionalGroups.clear();
}

void TZQLPRGroupDatas::LoadFromZQData(const IZQDataPtr& AData) {
  // Clearing first keeps groups of an earlier load from surviving when the tree is null or has no
  // "AdditionalGroups".
  Clear();
  if (!AData) return;
  GroupIndex = AData->ReadInteger("GroupIndex", -1);
  GroupColor = AData->ReadInteger("GroupColor", -1);
  if (!AData->Exists("AdditionalGroups")) return;
  const IZQDataPtr groups = AData->ReadZQData("AdditionalGroups");
  const int32_t count = groups->GetCount();
  AdditionalGroups.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr group = groups->ReadZQData(i);
    AdditionalGroups[size_t(i)] = {group->ReadInteger("GroupIndex", -1),
                                   group->ReadInteger("GroupColor", -1)};
  }
}

// The pointer is taken by reference so that the caller receives a tree created here.
void TZQLPRGroupDatas::SaveToZQData(IZQDataPtr& AData) const {
  if (!AData) AData = CreateZQData();
  AData->WriteInteger("GroupIndex", GroupIndex);
  AData->WriteInteger("GroupColor", GroupColor);
  const IZQDataPtr groups = AData->WriteZQData("AdditionalGroups");
  // Items are added in vector order, and loading reads them by position, which keeps the order
  // received.
  for (const TZQLPRAdditionalGroupData& group : AdditionalGroups) {
    const IZQDataPtr item = groups->AddZQData();
    item->WriteInteger("GroupIndex", group.GroupIndex);
    item->WriteInteger("GroupColor", group.GroupColor);
  }
}

std::string ReadStandardPlateFormat(const IZQDataPtr& AData) {
  return AData ? Utf8ToString(AData->ReadString("StandardPlateFormat", "")) : std::string();
}

}  // namespace duzudora
