#include "duzudora/core/program_folder.h"

#include "duzudora/platform/shell/shell_execute.h"

namespace duzudora {

std::string ExtractFilePath(const std::string& aFileName) {
  const size_t slash = aFileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : aFileName.substr(0, slash + 1);
}

const std::string& ProgramFolder() {
  static const std::string folder = ExtractFilePath(GetModuleFileName());
  return folder;
}

int32_t ExecuteFile(const std::string& aFileName, const char* aOperation,
                    const std::string& aParameters, const std::string& aDirectory,
                    int32_t aShowCmd) {
  try {
    return ShellExecute(aOperation, aFileName, aParameters, aDirectory, aShowCmd);
  } catch (...) {
    return 0;  // the shell's "out of resources"
  }
}

}  // namespace duzudora
