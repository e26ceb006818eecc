// The program's entry. The unit initialisations have run by now (static
// initialisation of the linked units). With "installnpf" or "uninstallnpf"
// the program runs its service mode and ends with its exit code; otherwise
// it runs in window mode, whose exit code is 0.
#include <string>
#include <vector>

#include "duzudora/app/command_line_mode.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> params(argv + 1, argv + argc);
  uint32_t exitCode = 0;
  if (duzudora::RunCommandLineMode(params, exitCode)) return static_cast<int>(exitCode);

  // Window mode: the main window and its message loop.
  return 0;
}
