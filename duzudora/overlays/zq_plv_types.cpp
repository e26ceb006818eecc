/*
 * Turns a face result's gender code into text and finds the age group for an age, preferring the
 * group sent with the result over the default table.
 */
#include "duzudora/overlays/zq_plv_types.h"

#include "duzudora/core/color_names.h"

namespace duzudora {

std::string GenderToText(TPLVGender AGender) { return GetGenderText(AGender); }

bool TPLVAgeGroup::AgeInRange(int32_t AAge) const {
  return Lo <= AAge && AAge <= Hi && AAge >= 0 && AAge <= 255;
}

IZQDataPtr TPLVAgeGroup::SaveToZQData() const {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("Lo", Lo);
  data->WriteInteger("Hi", Hi);
  return data;
}

void TPLVAgeGroup::LoadFromZQData(const IZQDataPtr& AData) {
  if (!AData) return;
  Lo = AData->ReadInteger("Lo", Lo);
  Hi = AData->ReadInteger("Hi", Hi);
}

bool FindDefaultAgeGroup(int32_t AAge, TPLVAgeGroup& AGroup) {
  for (const TPLVAgeGroup& group : DefaultAgeGroups) {
    if (group.AgeInRange(AAge)) {
      AGroup = group;
      return true;
    }
  }
  // Ages such as 0 or 101 fall outside all default groups.
  return false;
}

bool ReadAgeGroup(int32_t AAge, const IZQDataPtr& AData, TPLVAgeGroup& AGroup) {
  if (AData && AData->Exists("AgeGroup")) {
    // The group is taken as sent, without checking that AAge lies in it; a missing limit keeps
    // what AGroup held on entry.
    AGroup.LoadFromZQData(AData->ReadZQData("AgeGroup"));
    return true;
  }
  return FindDefaultAgeGroup(AAge, AGroup);
}

}  // namespace duzudora
