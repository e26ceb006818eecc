/*
 * Looks up the module folder once and keeps it, and passes execute requests to the shell with
 * exceptions turned into a result code.
 */
#include "duzudora/core/program_folder.h"

#include "duzudora/platform/shell/shell_execute.h"

namespace duzudora {

const std::string& ProgramFolder() {
  static const std::string folder = GetModuleFolder();
  return folder;
}

int32_t ExecuteFile(const std::string& aFileName, const char* aOperation, const std::string& aParameters,
                    const std::string& aDirectory, int32_t aShowCmd) {
  try {
    return ShellExecute(aOperation, aFileName, aParameters, aDirectory, aShowCmd);
  } catch (...) {
    // Zero is not above 32, so callers see failure.
    return 0;  // the shell's "out of resources"
  }
}

}  // namespace duzudora
