// Outside bytes as the user file on disk, loaded by CUserManager: text-mode
// lines (CR before LF dropped), text after the last line feed not read,
// password lines of older files digested and the file rewritten. Whatever
// was read, the file left behind holds no password line and loads to the
// same users.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/runner/scratch_folder.h"
#include "fuzz/same_users.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/users/user_manager.h"
#include "main/lib/base/utils/text_utils.h"

using namespace zqlib;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = (RegisterLibraryComponents(), CUserManager::SetInitialAdminPassword("fuzz"), true);
  (void)once;
  const duzfuzz::ScratchFolder scratch("fuzz-userdb");
  const std::string path = scratch.Write("users.db", data, size);
  std::vector<UserRecord> users;
  {
    CUserManager manager(path);
    users = manager.GetUsers();
    for (const auto& u : users)
      if (u.passwordKnown || !u.password.empty()) std::abort();
  }
  for (const auto& line : SplitText(ReadAll(path), '\n'))
    if (SplitText(line, ':').size() == 4) std::abort();  // a password line survived
  CUserManager again(path);
  if (!duzfuzz::SameUsers(again.GetUsers(), users)) std::abort();
  return 0;
}
