#pragma once
// What plate recognition results share: the plate enumerations, the groups a
// plate belongs to with their ZQData form, and the standard plate format.
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_data.h"

namespace duzudora {

// Member names are stored in results as spelt here.
enum class TZQPlateLanguage : uint8_t { plStandart, plArabic, plUnknow };
DUZ_ENUM_TYPE_INFO(TZQPlateLanguage, "plStandart", "plArabic", "plUnknow");

enum class TZQPlateMovingDirection : uint8_t { lmdApproach, lmdAway, lmdUndefined };
DUZ_ENUM_TYPE_INFO(TZQPlateMovingDirection, "lmdApproach", "lmdAway", "lmdUndefined");

struct TZQLPRAdditionalGroupData {
  int32_t GroupIndex = -1;
  int32_t GroupColor = -1;
  bool operator==(const TZQLPRAdditionalGroupData&) const = default;
};

struct TZQLPRGroupDatas {
  int32_t GroupIndex = -1;                                  // -1: none
  int32_t GroupColor = -1;                                  // -1: none
  std::vector<TZQLPRAdditionalGroupData> AdditionalGroups;  // in the order received

  void Clear();
  // "GroupIndex", "GroupColor" (-1 when absent) and one nested item per
  // additional group under "AdditionalGroups"; a null tree clears.
  void LoadFromZQData(const IZQDataPtr& AData);
  // Into AData, made when null; "AdditionalGroups" is written also when empty.
  void SaveToZQData(IZQDataPtr& AData) const;
  bool operator==(const TZQLPRGroupDatas&) const = default;
};

// "StandardPlateFormat" of a plate's custom data as text; empty for null.
std::string ReadStandardPlateFormat(const IZQDataPtr& AData);

}  // namespace duzudora
