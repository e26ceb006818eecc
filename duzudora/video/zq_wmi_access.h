#pragma once
// WMI queries: one connection to each of the three namespaces the program
// reads, made once; without WMI every query answers false.
#include <functional>
#include <memory>
#include <string>

#include "duzudora/core/utc_time.h"
#include "duzudora/platform/wmi/wmi.h"

namespace duzudora {

enum class TWmiNamespace : uint8_t { nsWmi, nsCmi, nsDefault };

class TZQWMIAccess {
 public:
  using TVisitor = std::function<void(const TWmiObject& AItem)>;

  // Connects to "ROOT\WMI", "ROOT\CIMV2" and "root\default" on "localhost";
  // any failure leaves no service at all.
  TZQWMIAccess();

  // False without the global instance or the namespace's service; otherwise
  // AVisitor once per result item, true. A failing query raises.
  static bool Select(const TVisitor& AVisitor, TWmiNamespace ANamespace, const std::string& AQuery);
  // 0 for null; raises EOleException for text that is no CIM date-time.
  static TDateTime VarDateTimeNull(const OleVariant& ADateTime);

  bool HasServices() const { return FLocator != nullptr; }

 private:
  bool DoSelect(const TVisitor& AVisitor, TWmiNamespace ANamespace, const std::string& AQuery);

  ISWbemLocatorPtr FLocator;
  ISWbemServicesPtr FWmiService, FCmiService, FDefaultService;
};

// The global instance the program's start-up makes; tests replace it (null:
// none). Returns the previous one.
std::shared_ptr<TZQWMIAccess> SetWMIAccess(std::shared_ptr<TZQWMIAccess> AAccess);
std::shared_ptr<TZQWMIAccess> WMIAccess();

}  // namespace duzudora
