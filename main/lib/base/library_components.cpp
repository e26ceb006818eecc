// RegisterLibraryComponents: every component type of the library, in the
// order that gives their type ids. Each component adds its line here.
#include "main/lib/base/component_repository.h"

namespace zqlib {

void RegisterLibraryComponents() {}

}  // namespace zqlib
