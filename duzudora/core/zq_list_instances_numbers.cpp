// Lists of numbers, events and pointers with number or no keys. One unit per group of the list
// instantiations: together they compiled for minutes.
#include "duzudora/core/zq_list.h"

namespace duzudora {

template class TZQBaseList<int32_t>;
template class TZQList<int32_t>;
template class TZQBaseList<TNotifyEvent>;
template class TZQList<TNotifyEvent>;
template class TZQBaseList<int32_t, int32_t>;
template class TZQList<int32_t, int32_t>;
template class TZQBaseList<void*, int32_t>;
template class TZQList<void*, int32_t>;

}  // namespace duzudora
