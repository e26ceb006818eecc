/*
 * Keeps one list of settings converters, made under a lock by the first registration and reached
 * through an atomic pointer.
 */
#include "duzudora/overlays/zq_motion_detector_common.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace duzudora {

namespace {

std::mutex gConverterListLock;
std::unique_ptr<TZQDetectorSettingsConverterList> gConverterList;
std::atomic<TZQDetectorSettingsConverterList*> gConverterListView{nullptr};

}  // namespace

void RegisterDetectorSettingsConverter(const std::string& AName, TZQDetectorSettingsConverter AConverter) {
  {
    std::lock_guard guard(gConverterListLock);
    if (!gConverterList) {
      gConverterList = std::make_unique<TZQDetectorSettingsConverterList>();
      // Stored only once the list is built, so a reader gets either null or a finished list
      // object.
      gConverterListView.store(gConverterList.get());
    }
  }
  gConverterListView.load()->AddObject(AName, AConverter);
}

TZQDetectorSettingsConverterList* DetectorSettingsConverterList() { return gConverterListView.load(); }

}  // namespace duzudora
