// The program's entry. The unit initialisations have run by now (static
// initialisation of the linked units). With "installnpf" or "uninstallnpf"
// the program runs its service mode and ends with its exit code; otherwise
// it opens the main window and runs until the window closes (exit code 0).
#include <memory>
#include <string>
#include <vector>

#include "duzudora/app/command_line_mode.h"
#include "duzudora/app/main_form.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/video/zq_image.h"

int main(int argc, char* argv[]) {
  using namespace duzudora;
  // Already run by the unit's initialisation; naming it here keeps the unit
  // and the library binding in the executable.
  InitializeZQImageUnit();
  // The overlay classes register explicitly: the linker keeps no static
  // initialiser of a static library that nothing references.
  InitializeOverlayUnits();
  // No window and no display are needed until the command line has been read.
  Application().Initialize(argc, argv);
  const std::vector<std::string> params(argv + 1, argv + argc);
  uint32_t exitCode = 0;
  if (RunCommandLineMode(params, exitCode)) return static_cast<int>(exitCode);

  Application().MainFormOnTaskBar = true;
  Application().SetTitle("Veltrano Device Duzudora");
  Application().CreateForm(std::make_unique<TMainForm>());
  Application().Run();
  Application().DestroyForms();
  return 0;
}
