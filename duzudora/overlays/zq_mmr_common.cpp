/*
 * Reads a vehicle recogniser's values, each with its confidence, and looks up display texts for
 * colours and categories. The readers accept a null tree and fall back to defaults. Their results
 * can then be passed to the lookups of the shared tables, which report a miss by returning false.
 */
#include "duzudora/overlays/zq_mmr_common.h"

#include "duzudora/core/zq_sys_utils.h"

namespace duzudora {

namespace {

TZQMMRNames BuildNames() {
  TZQMMRNames names;
  // Red sits in the lowest byte: ORANGE, 0x0000A5FF, is red FF, green A5, blue 00.
  names.Colors = {
      {"WHITE", 0x00FFFFFFu, "White"},   {"GRAY", 0x00808080u, "Gray"},   {"BLACK", 0x00000000u, "Black"},
      {"RED", 0x000000FFu, "Red"},       {"GREEN", 0x00008000u, "Green"}, {"BLUE", 0x00FF0000u, "Blue"},
      {"YELLOW", 0x0000FFFFu, "Yellow"}, {"BROWN", 0x00004B96u, "Brown"}, {"PURPLE", 0x00800080u, "Purple"},
      {"ORANGE", 0x0000A5FFu, "Orange"},
  };
  names.Categories = {
      {"BUS", "Bus"}, {"CAR", "Car"}, {"HVT", "Heavy Truck"}, {"LGT", "LGT"}, {"MOTORBIKE", "MotorBike"},
  };
  return names;
}

int32_t ReadConfidence(const IZQDataPtr& AData, const std::string& AName) {
  return AData ? AData->ReadInteger(AName, 0) : 0;
}

std::string ReadMMRString(const IZQDataPtr& AData, const std::string& AName, int32_t& AConfidence) {
  std::string value = AData ? AData->ReadString(AName, "") : std::string();
  // The confidence key is the value's key plus a suffix, so "Make" is paired with
  // "MakeConfidence".
  AConfidence = ReadConfidence(AData, AName + "Confidence");
  return value;
}

}  // namespace

bool TZQMMRNames::FindColor(int32_t AColor, TZQVehicleColorData& AColorData) const {
  for (const TZQVehicleColorData& entry : Colors) {
    // The whole 32-bit value is compared, so a code with a non-zero top byte matches none of the
    // table's colours.
    if (entry.Color == static_cast<uint32_t>(AColor)) {
      AColorData = entry;
      return true;
    }
  }
  // Clears the caller's record, so a miss can't leave an earlier match in it.
  AColorData = {};
  return false;
}

bool TZQMMRNames::FindCategory(const std::string& AName, TZQVehicleCategoryData& ACategoryData) const {
  for (const TZQVehicleCategoryData& entry : Categories) {
    if (SameText(entry.Name, AName)) {
      ACategoryData = entry;
      return true;
    }
  }
  ACategoryData = {};
  return false;
}

const TZQMMRNames& MMRNames() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const TZQMMRNames names = BuildNames();
  return names;
}

TZQMMRData::TZQMMRViewType ReadMMRView(const IZQDataPtr& AData, int32_t& AConfidence) {
  using enum TZQMMRData::TZQMMRViewType;
  const int32_t view =
      AData ? AData->ReadEnumDef("View", TypeInfo<TZQMMRData::TZQMMRViewType>(), int32_t(vtNone))
            : int32_t(vtNone);
  AConfidence = ReadConfidence(AData, "ViewConfidence");
  return TZQMMRData::TZQMMRViewType(view);
}

std::string ReadMMRCategory(const IZQDataPtr& AData, int32_t& AConfidence) {
  return ReadMMRString(AData, "Category", AConfidence);
}

std::string ReadMMRMake(const IZQDataPtr& AData, int32_t& AConfidence) {
  return ReadMMRString(AData, "Make", AConfidence);
}

std::string ReadMMRModel(const IZQDataPtr& AData, int32_t& AConfidence) {
  return ReadMMRString(AData, "Model", AConfidence);
}

int32_t ReadMMRColor(const IZQDataPtr& AData, int32_t& AConfidence) {
  // An absent colour reads as 0, which is also the code of BLACK.
  const int32_t color = AData ? AData->ReadInteger("Color", 0) : 0;
  AConfidence = ReadConfidence(AData, "ColorConfidence");
  return color;
}

}  // namespace duzudora
