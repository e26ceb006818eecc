// Object lists, the keyed ones and the sorted list of 64-bit keys. One unit per group of the list
// instantiations: together they compiled for minutes.
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_sorted_list.h"

namespace duzudora {

template class TZQBaseList<TObject*>;
template class TZQList<TObject*>;
template class TZQObjectList<TObject*>;
template class TZQBaseList<int32_t, TObject*>;
template class TZQList<int32_t, TObject*>;
template class TZQObjectList<int32_t, TObject*>;
template class TZQBaseList<int64_t, TObject*>;
template class TZQList<int64_t, TObject*>;
template class TZQObjectList<int64_t, TObject*>;
template class TZQSortedList<int64_t, TObject*>;
template class TZQSortedObjectList<int64_t, TObject*>;

}  // namespace duzudora
