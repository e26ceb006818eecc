#pragma once
// A scripted WMI for tests: namespaces that connect or refuse, query
// results per namespace, and a record of every call.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "duzudora/platform/wmi/wmi.h"

namespace duzudora {

class FakeWmiRuntime final : public WmiRuntime, public std::enable_shared_from_this<FakeWmiRuntime> {
 public:
  struct Script {
    bool LocatorFails = false;
    std::set<std::string> RefusedNamespaces{};
    std::set<std::string> FailingQueries{};                    // by namespace
    std::map<std::string, std::vector<TWmiObject>> Results{};  // by namespace
  };
  explicit FakeWmiRuntime(Script aScript) : FScript(std::move(aScript)) {}

  ISWbemLocatorPtr CreateLocator() override;

  // "CreateLocator", "ConnectServer(<server>,<namespace>)",
  // "ExecQuery(<namespace>,<query>,<language>,<flags>)".
  std::vector<std::string> Calls();
  void Record(std::string aCall);
  const Script& GetScript() const { return FScript; }

 private:
  Script FScript;
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

}  // namespace duzudora
