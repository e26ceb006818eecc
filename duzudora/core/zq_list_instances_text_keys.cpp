// Text-keyed lists of texts and objects. One unit per group of the list instantiations:
// together they compiled for minutes.
#include "duzudora/core/zq_list.h"

namespace duzudora {

template class TZQBaseList<std::string, std::string>;
template class TZQList<std::string, std::string>;
template class TZQBaseList<std::string, std::u16string>;
template class TZQList<std::string, std::u16string>;
template class TZQBaseList<std::string, TObject*>;
template class TZQList<std::string, TObject*>;
template class TZQObjectList<std::string, TObject*>;

}  // namespace duzudora
