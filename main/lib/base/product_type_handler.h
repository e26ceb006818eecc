/*
 * Declares an abstract set of product questions and the class that answers them. Callers can work
 * through the interface alone, and each call is dispatched to the override in the concrete class.
 * Adding a question means declaring it in the interface, overriding it in the class and defining
 * it in the source, all with the same signature.
 */
#pragma once
// The product-type handler component: fixed answers about the product the
// library is built for. The fifty questions keep their order; position 3 is
// the product text.
#include <string>

#include "main/lib/base/component_repository.h"

namespace zqlib {

// On common ABIs the virtual table follows the order of declaration. Inserting, removing or moving
// a method shifts the slots after it, and callers built against the former order would then reach
// the wrong question.
class IProductTypeHandler : public IComponent {
 public:
  // Virtual, so deleting through an interface pointer runs the destructor of the concrete class.
  ~IProductTypeHandler() override = default;
  virtual void Initialize() = 0;             // 1
  virtual int GetProductId() = 0;            // 2
  // Returned by value, so caller and implementation must agree on the layout of std::string.
  virtual std::string GetProductText() = 0;  // 3: a new string each call
  // Returns nothing, so a caller can't learn from it whether an answer changed.
  virtual void Refresh() = 0;                // 4
  // From here on the number in the name is the position, counted from Initialize as 1.
  virtual int Query05() = 0;
  virtual int Query06() = 0;
  virtual int Query07() = 0;
  virtual int Query08() = 0;
  virtual int Query09() = 0;
  virtual int Query10() = 0;
  virtual int Query11() = 0;
  virtual int Query12() = 0;
  virtual int Query13() = 0;
  virtual int Query14() = 0;
  virtual int Query15() = 0;
  virtual int Query16() = 0;
  virtual int Query17() = 0;
  virtual int Query18() = 0;
  virtual int Query19() = 0;
  virtual int Query20() = 0;
  virtual int Query21() = 0;
  virtual int Query22() = 0;
  virtual int Query23() = 0;
  virtual int Query24() = 0;
  virtual int Query25() = 0;
  virtual int Query26() = 0;
  virtual int Query27() = 0;
  virtual int Query28() = 0;
  virtual int Query29() = 0;
  virtual int Query30() = 0;
  virtual int Query31() = 0;
  virtual int Query32() = 0;
  virtual int Query33() = 0;
  virtual int Query34() = 0;
  virtual int Query35() = 0;
  virtual int Query36() = 0;
  virtual int Query37() = 0;
  virtual int Query38() = 0;
  virtual int Query39() = 0;
  virtual int Query40() = 0;
  virtual int Query41() = 0;
  virtual int Query42() = 0;
  virtual int Query43() = 0;
  virtual int Query44() = 0;
  virtual int Query45() = 0;
  virtual int Query46() = 0;
  virtual int Query47() = 0;
  virtual int Query48() = 0;
  virtual int Query49() = 0;
  virtual int Query50() = 0;
};

// Adds no data members and no virtual methods of its own. The keyword override makes the compiler
// reject a method whose signature drifts from the interface, where it would otherwise become a
// new, unrelated one.
class CProductTypeHandler : public IProductTypeHandler {
 public:
  void Initialize() override;
  int GetProductId() override;
  std::string GetProductText() override;
  void Refresh() override;
  int Query05() override;
  int Query06() override;
  int Query07() override;
  int Query08() override;
  int Query09() override;
  int Query10() override;
  int Query11() override;
  int Query12() override;
  int Query13() override;
  int Query14() override;
  int Query15() override;
  int Query16() override;
  int Query17() override;
  int Query18() override;
  int Query19() override;
  int Query20() override;
  int Query21() override;
  int Query22() override;
  int Query23() override;
  int Query24() override;
  int Query25() override;
  int Query26() override;
  int Query27() override;
  int Query28() override;
  int Query29() override;
  int Query30() override;
  int Query31() override;
  int Query32() override;
  int Query33() override;
  int Query34() override;
  int Query35() override;
  int Query36() override;
  int Query37() override;
  int Query38() override;
  int Query39() override;
  int Query40() override;
  int Query41() override;
  int Query42() override;
  int Query43() override;
  int Query44() override;
  int Query45() override;
  int Query46() override;
  int Query47() override;
  int Query48() override;
  int Query49() override;
  int Query50() override;
};

}  // namespace zqlib
