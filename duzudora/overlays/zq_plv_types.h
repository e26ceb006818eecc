#pragma once
// Small types of face results: the gender code and age groups.
#include <cstdint>
#include <string>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_data.h"

namespace duzudora {

// One byte as the camera sends it; any other value reads as unidentified.
// Results name the members.
enum TPLVGender : uint8_t { PLV_GENDER_UNIDENTIFIED, PLV_GENDER_MALE, PLV_GENDER_FEMALE };
DUZ_ENUM_TYPE_INFO(TPLVGender, "PLV_GENDER_UNIDENTIFIED", "PLV_GENDER_MALE", "PLV_GENDER_FEMALE");

// "Male", "Female", else "Unknown".
std::string GenderToText(TPLVGender AGender);

// An inclusive age range.
struct TPLVAgeGroup {
  int32_t Lo = 0;
  int32_t Hi = 0;

  // Lo <= AAge <= Hi, and AAge within 0..255.
  bool AgeInRange(int32_t AAge) const;
  // { "Lo", "Hi" } as Integer.
  IZQDataPtr SaveToZQData() const;
  // A missing "Lo" or "Hi" keeps the current value.
  void LoadFromZQData(const IZQDataPtr& AData);
};

// 1-7, 8-18, 19-34, 35-56, 57-100.
inline constexpr TPLVAgeGroup DefaultAgeGroups[] = {{1, 7}, {8, 18}, {19, 34}, {35, 56}, {57, 100}};

// The first default group holding AAge; false leaves AGroup alone.
bool FindDefaultAgeGroup(int32_t AAge, TPLVAgeGroup& AGroup);
// The "AgeGroup" subtree of AData when there is one (true), else the default
// group of AAge.
bool ReadAgeGroup(int32_t AAge, const IZQDataPtr& AData, TPLVAgeGroup& AGroup);

}  // namespace duzudora
