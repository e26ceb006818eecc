/*
 * Runs WMI queries through one shared object that connects to three namespaces when constructed.
 * Select fetches that object, made on first use unless SetWMIAccess installed one, and hands each
 * row to the visitor. A failed connection surfaces as false from Select.
 */
#include "duzudora/video/zq_wmi_access.h"

#include <mutex>
#include <utility>

namespace duzudora {

namespace {

std::mutex gLock;
std::shared_ptr<TZQWMIAccess> gAccess;
bool gMade = false;

}  // namespace

TZQWMIAccess::TZQWMIAccess() {
  try {
    FLocator = CreateSWbemLocator();
    FWmiService = FLocator->ConnectServer("localhost", "ROOT\\WMI");
    FCmiService = FLocator->ConnectServer("localhost", "ROOT\\CIMV2");
    FDefaultService = FLocator->ConnectServer("localhost", "root\\default");
  } catch (...) {
    // All or nothing: if only the last connection fails, the earlier two are dropped as well, and
    // WMIAccess keeps this object without trying again.
    FLocator.reset();
    FWmiService.reset();
    FCmiService.reset();
    FDefaultService.reset();
  }
}

bool TZQWMIAccess::Select(const TVisitor& AVisitor, TWmiNamespace ANamespace, const std::string& AQuery) {
  // The local pointer keeps the object alive for the whole query even if SetWMIAccess replaces it
  // meanwhile.
  const auto access = WMIAccess();
  return access && access->DoSelect(AVisitor, ANamespace, AQuery);
}

bool TZQWMIAccess::DoSelect(const TVisitor& AVisitor, TWmiNamespace ANamespace, const std::string& AQuery) {
  const ISWbemServicesPtr& service = ANamespace == TWmiNamespace::nsWmi   ? FWmiService
                                     : ANamespace == TWmiNamespace::nsCmi ? FCmiService
                                                                          : FDefaultService;
  if (!service) return false;
  // The default namespace is asked with the scripting defaults.
  const auto items = ANamespace == TWmiNamespace::nsDefault
                         ? service->ExecQuery(AQuery, "WQL", wbemFlagReturnImmediately)
                         : service->ExecQuery(AQuery, "WQL", wbemFlagForwardOnly);
  for (const auto& item : items) AVisitor(item);
  // True means the query ran, even with no rows.
  return true;
}

TDateTime TZQWMIAccess::VarDateTimeNull(const OleVariant& ADateTime) {
  if (!ADateTime) return 0;
  SWbemDateTime stamp;
  stamp.SetValue(*ADateTime);
  return stamp.GetVarDate();
}

std::shared_ptr<TZQWMIAccess> SetWMIAccess(std::shared_ptr<TZQWMIAccess> AAccess) {
  std::lock_guard g(gLock);
  // Set even for null, so a null installed here stays and WMIAccess makes none.
  gMade = true;
  return std::exchange(gAccess, std::move(AAccess));
}

// Made on first use rather than while the program starts, so that the
// static library keeps no start-up code of its own.
std::shared_ptr<TZQWMIAccess> WMIAccess() {
  std::lock_guard g(gLock);
  if (!gMade) {
    gMade = true;
    gAccess = std::make_shared<TZQWMIAccess>();
  }
  return gAccess;
}

}  // namespace duzudora
