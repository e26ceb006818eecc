#include "duzudora/platform/win/win_debug.h"

#include <fstream>
#include <string>

namespace duzudora {

bool IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      for (size_t i = 10; i < line.size(); ++i) {
        if (line[i] >= '1' && line[i] <= '9') return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace duzudora
