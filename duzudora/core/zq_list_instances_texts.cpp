// Lists of texts, and text-keyed lists of pointers and numbers. One unit per group of the list
// instantiations: together they compiled for minutes.
#include "duzudora/core/zq_list.h"

namespace duzudora {

template class TZQBaseList<std::string>;
template class TZQList<std::string>;
template class TZQBaseList<std::u16string>;
template class TZQList<std::u16string>;
template class TZQBaseList<std::string, void*>;
template class TZQList<std::string, void*>;
template class TZQBaseList<std::string, int32_t>;
template class TZQList<std::string, int32_t>;

}  // namespace duzudora
