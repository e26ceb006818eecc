/*
 * Raises the errors of the list templates, with the offending number in the text for a bad index,
 * count or capacity.
 */
#include "duzudora/core/zq_base_list.h"

#include <string>

#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {

namespace {
// Last on an empty list asks for index -1 and so reports "List index out of bounds (-1)".
[[noreturn]] void RaiseWithNumber(const char* AText, int64_t ANumber) {
  throw EListError(std::string(AText) + " (" + std::to_string(ANumber) + ")");
}
}  // namespace

void RaiseListIndexError(int64_t AIndex) { RaiseWithNumber("List index out of bounds", AIndex); }
void RaiseListCountError(int64_t ACount) { RaiseWithNumber("List count out of bounds", ACount); }
void RaiseListCapacityError(int64_t ACapacity) { RaiseWithNumber("List capacity out of bounds", ACapacity); }
void RaiseListDuplicatesError() { throw Exception("List does not allow duplicates"); }
void RaiseNegativeLengthError() { throw ERangeError(kRangeErrorText); }

}  // namespace duzudora
