// The interlocked Boolean's compare-exchange.
#include "duzudora/core/zq_interlocked.h"

namespace duzudora {

bool TZQInterlockedBoolean::CompareExchange(bool aExchange, bool aComperand) {
  int32_t expected = aComperand ? 1 : 0;
  Ref().compare_exchange_strong(expected, aExchange ? 1 : 0);
  // A failed exchange writes the current value into expected and a successful one leaves it, so
  // both yield the previous value.
  return expected != 0;
}

}  // namespace duzudora
