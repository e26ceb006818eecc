#pragma once
// Builds analytics result items as a camera sends them:
// { "Class": <detector>, "Data": { "Version": <version>, ... } }.
#include <cstdint>
#include <string>

#include "duzudora/core/zq_data.h"

namespace duzudora::test {

class TResultTree {
 public:
  explicit TResultTree(const std::string& AClass);

  // "Data"."Version", stored as Integer (so $FFFFFFFF is -1).
  TResultTree& Version(uint32_t AVersion);
  TResultTree& Integer(const std::string& AName, int32_t AValue);
  TResultTree& Double(const std::string& AName, double AValue);
  TResultTree& String(const std::string& AName, const std::string& AValue);
  TResultTree& Boolean(const std::string& AName, bool AValue);
  // A nested tree under "Data", made on first use; fill it in place.
  IZQDataPtr Child(const std::string& AName);

  // A result that the registry key AKey is looked up for: a key ending in
  // "v20" is the rest with version $00020000, any other the key itself with
  // $00010000.
  static TResultTree ForKey(const std::string& AKey);
  // Points an existing item at AKey the same way ("Class" and
  // "Data"."Version").
  static void AddressToKey(const IZQDataPtr& AItem, const std::string& AKey);

  // The "Data" subtree, made on first use.
  IZQDataPtr Data();
  // The whole result item.
  IZQDataPtr Item() const { return FItem; }

 private:
  IZQDataPtr FItem;
};

}  // namespace duzudora::test
