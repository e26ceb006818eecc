#pragma once
// Shared ZQData trees that name a picture rotation, one per rotation, made
// at start-up and handed to every caller: { "Rotation": { "Type": r } } and
// { "RotationType": r }, the rotation stored as an enumeration item.
#include "duzudora/core/zq_data.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

// Builds every tree of both caches; runs before any overlay registers.
void LoadRotationData();
// The cached trees (built when a slot is empty). Shared: never change them.
IZQDataPtr GetRotationData(TZQRotationType ARotation);
IZQDataPtr GetRotationTypeData(TZQRotationType ARotation);
// "Rotation"."Type" of AData; rt0 when missing or unknown.
TZQRotationType ReadRotation(const IZQDataPtr& AData);
// "RotationType" of AData; rt0 when missing or unknown.
TZQRotationType ReadRotationType(const IZQDataPtr& AData);

}  // namespace duzudora
