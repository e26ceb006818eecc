/*
 * Builds one small ZQData tree per rotation in each of two layouts, and reads a rotation back out
 * of such trees. Both getters share one lookup that fills an empty slot on first use, so the
 * start-up load only fills the slots early and a getter called before it works too. The readers
 * touch no cache.
 */
#include "duzudora/overlays/zq_rotation_data.h"

#include <array>
#include <mutex>

namespace duzudora {

namespace {

constexpr size_t kRotations = 4;

struct TRotationCaches {
  std::mutex Lock;
  std::array<IZQDataPtr, kRotations> RotationData;
  std::array<IZQDataPtr, kRotations> RotationTypeData;
};

// Released with the program's statics, which is the unit's finalisation.
TRotationCaches& Caches() {
  static TRotationCaches caches;
  return caches;
}

IZQDataPtr MakeRotationData(TZQRotationType ARotation) {
  IZQDataPtr data = CreateZQData();
  data->WriteZQData("Rotation")->WriteEnum("Type", ARotation);
  return data;
}

IZQDataPtr MakeRotationTypeData(TZQRotationType ARotation) {
  IZQDataPtr data = CreateZQData();
  data->WriteEnum("RotationType", ARotation);
  return data;
}

IZQDataPtr Cached(std::array<IZQDataPtr, kRotations>& ACache, TZQRotationType ARotation,
                  IZQDataPtr (*AMake)(TZQRotationType)) {
  const auto index = size_t(ARotation);
  if (index >= kRotations) return nullptr;
  // Held over the check, the build and the copy of the returned pointer, so two threads cannot
  // build one slot twice. AMake must not come back here: the mutex is not recursive.
  std::lock_guard guard(Caches().Lock);
  if (!ACache[index]) ACache[index] = AMake(ARotation);
  return ACache[index];
}

}  // namespace

void LoadRotationData() {
  for (size_t i = 0; i < kRotations; ++i) {
    GetRotationData(TZQRotationType(i));
    GetRotationTypeData(TZQRotationType(i));
  }
}

IZQDataPtr GetRotationData(TZQRotationType ARotation) {
  return Cached(Caches().RotationData, ARotation, &MakeRotationData);
}

IZQDataPtr GetRotationTypeData(TZQRotationType ARotation) {
  return Cached(Caches().RotationTypeData, ARotation, &MakeRotationTypeData);
}

TZQRotationType ReadRotation(const IZQDataPtr& AData) {
  if (!AData) return TZQRotationType::rt0;
  return AData->ReadZQData("Rotation")->ReadEnumDef("Type", TZQRotationType::rt0);
}

TZQRotationType ReadRotationType(const IZQDataPtr& AData) {
  if (!AData) return TZQRotationType::rt0;
  return AData->ReadEnumDef("RotationType", TZQRotationType::rt0);
}

}  // namespace duzudora
