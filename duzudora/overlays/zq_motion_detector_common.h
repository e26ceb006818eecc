#pragma once
// Converters of detector settings: each turns a detector's settings as the
// editor keeps them into the form the detector reads, registered by detector
// name as the overlay units start.
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

// Settings a converter refuses; it then returns nothing.
DUZ_DECLARE_EXCEPTION(EZQSettingsConverterError, Exception);

using TZQDetectorSettingsConverter = IZQDataPtr (*)(const IZQDataPtr& AData);
// Name to converter in registration order; names may repeat.
using TZQDetectorSettingsConverterList = TZQList<std::string, TZQDetectorSettingsConverter>;

// Makes the list on first use and appends (AName, AConverter).
void RegisterDetectorSettingsConverter(const std::string& AName, TZQDetectorSettingsConverter AConverter);
// Null before the first registration.
TZQDetectorSettingsConverterList* DetectorSettingsConverterList();

}  // namespace duzudora
