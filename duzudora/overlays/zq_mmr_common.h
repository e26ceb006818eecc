#pragma once
// Vehicle make-and-model recognition: the view of the vehicle, the readers of
// the recogniser's items (each value with its confidence), and the tables
// that turn its colour codes and category keys into display texts.
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_data.h"

namespace duzudora {

struct TZQMMRData {
  enum class TZQMMRViewType : uint8_t { vtNone, vtFrontal, vtRear };
};
DUZ_ENUM_TYPE_INFO(TZQMMRData::TZQMMRViewType, "vtNone", "vtFrontal", "vtRear");

struct TZQVehicleColorData {
  std::string Name;    // upper-case key
  uint32_t Color = 0;  // $00BBGGRR
  std::string DisplayName;
};

struct TZQVehicleCategoryData {
  std::string Name;  // the recogniser's key
  std::string DisplayName;
};

struct TZQMMRNames {
  std::vector<TZQVehicleColorData> Colors;
  std::vector<TZQVehicleCategoryData> Categories;

  // The first entry of exactly that colour; false gives an empty record.
  bool FindColor(int32_t AColor, TZQVehicleColorData& AColorData) const;
  // The first entry whose key equals AName but for the case of a-z; false
  // gives an empty record.
  bool FindCategory(const std::string& AName, TZQVehicleCategoryData& ACategoryData) const;
};

// The tables, built once on first use and never changed afterwards.
const TZQMMRNames& MMRNames();

// Each reads its value item, then its confidence item (0 when absent) into
// AConfidence. A null tree reads as an empty one.
TZQMMRData::TZQMMRViewType ReadMMRView(const IZQDataPtr& AData, int32_t& AConfidence);
std::string ReadMMRCategory(const IZQDataPtr& AData, int32_t& AConfidence);
std::string ReadMMRMake(const IZQDataPtr& AData, int32_t& AConfidence);
std::string ReadMMRModel(const IZQDataPtr& AData, int32_t& AConfidence);
int32_t ReadMMRColor(const IZQDataPtr& AData, int32_t& AConfidence);

}  // namespace duzudora
