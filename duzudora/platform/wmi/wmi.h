#pragma once
// The WMI scripting objects the program uses: the locator that connects to a
// namespace, the services that run WQL queries, and the CIM date-time
// object. Linux has no WMI: creating the locator raises, as creating an
// unregistered automation object does. Tests install a scripted runtime.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EOleException, Exception);

// A property value as the program reads it: null, or its text.
using OleVariant = std::optional<std::string>;

// One object of a query result; property names ignore case.
class TWmiObject {
 public:
  TWmiObject() = default;
  TWmiObject(std::initializer_list<std::pair<const std::string, OleVariant>> aProperties);
  // Raises EOleException for a property the object does not have.
  OleVariant Get(const std::string& aName) const;
  void Set(const std::string& aName, OleVariant aValue);

 private:
  std::map<std::string, OleVariant> FProperties;  // keys lower case
};

inline constexpr int32_t wbemFlagReturnImmediately = 16;
inline constexpr int32_t wbemFlagForwardOnly = 32;

class ISWbemServices {
 public:
  virtual ~ISWbemServices() = default;
  // Raises EOleException when the query fails.
  virtual std::vector<TWmiObject> ExecQuery(const std::string& aQuery, const std::string& aLanguage,
                                            int32_t aFlags) = 0;
};
using ISWbemServicesPtr = std::shared_ptr<ISWbemServices>;

class ISWbemLocator {
 public:
  virtual ~ISWbemLocator() = default;
  // Raises EOleException when the namespace cannot be reached.
  virtual ISWbemServicesPtr ConnectServer(const std::string& aServer, const std::string& aNamespace) = 0;
};
using ISWbemLocatorPtr = std::shared_ptr<ISWbemLocator>;

class WmiRuntime {
 public:
  virtual ~WmiRuntime() = default;
  // "WbemScripting.SWbemLocator"; raises EOleException where there is none.
  virtual ISWbemLocatorPtr CreateLocator() = 0;
};
// Replaces the runtime (nullptr: the machine's, which has no WMI); returns
// the previous one.
std::shared_ptr<WmiRuntime> SetWmiRuntime(std::shared_ptr<WmiRuntime> aRuntime);
ISWbemLocatorPtr CreateSWbemLocator();

// "WbemScripting.SWbemDateTime": CIM date-time text
// "yyyymmddHHMMSS.mmmmmmsUUU" (s the sign of the offset UUU in minutes
// from UTC).
class SWbemDateTime {
 public:
  // Raises EOleException for text that is not such a stamp; the value
  // stays as it was.
  void SetValue(std::string_view aText);
  // The instant in days since 1899-12-30 (UTC); 0 before a value is set.
  double GetVarDate() const { return FDate; }

 private:
  double FDate = 0;
};

}  // namespace duzudora
