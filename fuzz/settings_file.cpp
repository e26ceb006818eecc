// Outside bytes as the settings file of CTinker: loading must take any
// content, and what it loads must survive a save and a second load.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/runner/scratch_folder.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/settings/tinker.h"

using namespace zqlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  const duzfuzz::ScratchFolder scratch("fuzz-tinker");
  CTinker loaded(scratch.Write("tinker.cfg", data, size));
  const auto text = loaded.ToBinData();
  CTinker again(scratch.Write("again.cfg", text->Data(), text->Size()));
  for (int id = 0; id < 9; ++id) {
    const std::string value = loaded.Get(id);
    if (value.size() > CTinker::kMaxLineLength) std::abort();
    // A value is written up to its first zero byte.
    if (!value.empty() && again.Get(id) != std::string(value.c_str())) std::abort();
  }
  return 0;
}
