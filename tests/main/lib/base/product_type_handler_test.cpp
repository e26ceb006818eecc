/*
 * Checks the fixed answers of the product handler through its interface: the product text is
 * handed out as a fresh copy, and a sample of the numbered queries returns the expected constants.
 */
#include "main/lib/base/product_type_handler.h"

#include <gtest/gtest.h>

#include <memory>

namespace zqlib {
namespace {

TEST(CProductTypeHandler, ProductTextIsANewStringEachCall) {
  std::unique_ptr<IProductTypeHandler> handler = std::make_unique<CProductTypeHandler>();
  std::string first = handler->GetProductText();
  first[0] = 'X';
  EXPECT_EQ(first, "XVT-WIN");
  EXPECT_EQ(handler->GetProductText(), "QVT-WIN");
}

// Neighbours with different answers, such as 0 for Query17 and 1 for Query18, would reveal answers
// shifted by one position.
TEST(CProductTypeHandler, AnswersKeepTheirPositions) {
  CProductTypeHandler handler;
  IProductTypeHandler& base = handler;
  // A few answers that are not zero, and their zero neighbours.
  EXPECT_EQ(base.GetProductId(), 0);
  EXPECT_EQ(base.Query17(), 0);
  EXPECT_EQ(base.Query18(), 1);
  EXPECT_EQ(base.Query21(), 3);
  EXPECT_EQ(base.Query23(), 0);
  EXPECT_EQ(base.Query26(), 1);
  EXPECT_EQ(base.Query50(), 0);
}

}  // namespace
}  // namespace zqlib
