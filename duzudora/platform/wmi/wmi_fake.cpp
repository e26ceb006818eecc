/*
 * Plays back a script in place of WMI and logs each call made on the way. The runtime creates the
 * locator, which creates the services, and both hold the runtime by shared pointer, so script and
 * log outlive the test's own reference.
 */
#include "duzudora/platform/wmi/wmi_fake.h"

namespace duzudora {

namespace {

class FakeServices final : public ISWbemServices {
 public:
  FakeServices(std::shared_ptr<FakeWmiRuntime> aFake, std::string aNamespace)
      : FFake(std::move(aFake)), FNamespace(std::move(aNamespace)) {}
  std::vector<TWmiObject> ExecQuery(const std::string& aQuery, const std::string& aLanguage,
                                    int32_t aFlags) override {
    // Recorded before the script is consulted, so a call that then raises is in the log too.
    FFake->Record("ExecQuery(" + FNamespace + "," + aQuery + "," + aLanguage + "," + std::to_string(aFlags) +
                  ")");
    if (FFake->GetScript().FailingQueries.count(FNamespace)) throw EOleException("Invalid query");
    // Results are picked by namespace alone; the query text only reaches the log. A namespace
    // without an entry gives an empty result.
    const auto it = FFake->GetScript().Results.find(FNamespace);
    return it == FFake->GetScript().Results.end() ? std::vector<TWmiObject>{} : it->second;
  }

 private:
  std::shared_ptr<FakeWmiRuntime> FFake;
  std::string FNamespace;
};

class FakeLocator final : public ISWbemLocator {
 public:
  explicit FakeLocator(std::shared_ptr<FakeWmiRuntime> aFake) : FFake(std::move(aFake)) {}
  ISWbemServicesPtr ConnectServer(const std::string& aServer, const std::string& aNamespace) override {
    FFake->Record("ConnectServer(" + aServer + "," + aNamespace + ")");
    if (FFake->GetScript().RefusedNamespaces.count(aNamespace)) throw EOleException("Invalid namespace");
    return std::make_shared<FakeServices>(FFake, aNamespace);
  }

 private:
  std::shared_ptr<FakeWmiRuntime> FFake;
};

}  // namespace

ISWbemLocatorPtr FakeWmiRuntime::CreateLocator() {
  Record("CreateLocator");
  if (FScript.LocatorFails) throw EOleException("Invalid class string");
  // shared_from_this needs the runtime to be owned by a shared_ptr already.
  return std::make_shared<FakeLocator>(shared_from_this());
}

std::vector<std::string> FakeWmiRuntime::Calls() {
  std::lock_guard g(FLock);
  return FCalls;
}

void FakeWmiRuntime::Record(std::string aCall) {
  std::lock_guard g(FLock);
  FCalls.push_back(std::move(aCall));
}

}  // namespace duzudora
