// Outside bytes as user-file text through CUserManager::ImportUsers: any
// content is taken, the export holds digest lines only, and importing the
// export gives the same users back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/same_users.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/users/user_manager.h"
#include "main/lib/base/utils/text_utils.h"

using namespace zqlib;

namespace {

CUserManager& Manager() {
  static CUserManager* manager = [] {
    RegisterLibraryComponents();  // the logger
    // Saves go to memory-backed storage where there is one.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzz-users-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    static const std::filesystem::path folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    CUserManager::SetInitialAdminPassword("fuzz");
    return new CUserManager((folder / "users.db").string());
  }();
  return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CUserManager& users = Manager();
  users.ImportUsers(std::make_shared<CBinData>(std::vector<uint8_t>(data, data + size)));
  const auto list = users.GetUsers();
  const auto exported = users.ExportUsers();
  const std::string text(exported->Data(), exported->Data() + exported->Size());
  for (const auto& line : SplitText(text, '\n')) {
    if (line.empty()) continue;
    const auto fields = SplitText(line, ':');
    if (fields.size() != 3 || fields[1].size() != 32) std::abort();
  }
  for (const auto& u : list)
    if (u.passwordKnown || !u.password.empty()) std::abort();
  users.ImportUsers(exported);
  if (!duzfuzz::SameUsers(users.GetUsers(), list)) std::abort();
  return 0;
}
