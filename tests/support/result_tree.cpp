/*
 * Fills a result item with its class at the top and its values under "Data". The setters write
 * through Data() and return the tree itself, so calls can be chained. ForKey makes a new tree and
 * AddressToKey rewrites an existing item; both split the key with the same helper, so they agree
 * on class and version.
 */
#include "tests/support/result_tree.h"

namespace duzudora::test {

TResultTree::TResultTree(const std::string& AClass) : FItem(CreateZQData()) {
  FItem->WriteString("Class", AClass);
}

namespace {
void KeyParts(const std::string& AKey, std::string& AClass, uint32_t& AVersion) {
  // "Abcv20" becomes class "Abc" with 0x00020000. A bare "v20" stays a class name with 0x00010000,
  // since cutting the suffix would leave the class empty.
  const bool versioned = AKey.size() > 3 && AKey.compare(AKey.size() - 3, 3, "v20") == 0;
  AClass = versioned ? AKey.substr(0, AKey.size() - 3) : AKey;
  AVersion = versioned ? 0x00020000u : 0x00010000u;
}
}  // namespace

TResultTree TResultTree::ForKey(const std::string& AKey) {
  std::string className;
  uint32_t version = 0;
  KeyParts(AKey, className, version);
  TResultTree tree(className);
  tree.Version(version);
  return tree;
}

void TResultTree::AddressToKey(const IZQDataPtr& AItem, const std::string& AKey) {
  std::string className;
  uint32_t version = 0;
  KeyParts(AKey, className, version);
  AItem->WriteString("Class", className);
  // Writes the version alone under "Data", so this call changes no other name there.
  AItem->ReadZQData("Data")->WriteInteger("Version", static_cast<int32_t>(version));
}

IZQDataPtr TResultTree::Data() { return FItem->ReadZQData("Data"); }

TResultTree& TResultTree::Version(uint32_t AVersion) {
  Data()->WriteInteger("Version", static_cast<int32_t>(AVersion));
  return *this;
}

TResultTree& TResultTree::Integer(const std::string& AName, int32_t AValue) {
  Data()->WriteInteger(AName, AValue);
  return *this;
}

TResultTree& TResultTree::Double(const std::string& AName, double AValue) {
  Data()->WriteDouble(AName, AValue);
  return *this;
}

TResultTree& TResultTree::String(const std::string& AName, const std::string& AValue) {
  Data()->WriteString(AName, AValue);
  return *this;
}

TResultTree& TResultTree::Boolean(const std::string& AName, bool AValue) {
  Data()->WriteBoolean(AName, AValue);
  return *this;
}

IZQDataPtr TResultTree::Child(const std::string& AName) { return Data()->ReadZQData(AName); }

}  // namespace duzudora::test
