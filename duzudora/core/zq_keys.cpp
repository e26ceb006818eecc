#include "duzudora/core/zq_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"

namespace duzudora {

std::string DataKeyPairFile;

namespace {

struct KeyState {
  std::mutex lock;
  std::optional<TZQCrypKey> pair;
};

KeyState& Keys() {
  static KeyState state;
  return state;
}

std::string KeyFileName() {
  return DataKeyPairFile.empty() ? ProgramDir() + kDataKeyPairFileName : DataKeyPairFile;
}

}  // namespace

TZQCrypKey ReadCrypKeyFile(const std::string& aFileName) {
  TZQCrypKey key;
  // One open: the mode and owner checked are those of the file that is read,
  // not of whatever held the name a moment before.
  const int fd = ::open(aFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return key;
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EZQDataException("not a regular file");
    IZQDataPtr data = CreateZQData();
    // The descriptor's own entry reaches the open file, never the name again.
    data->LoadFromFile("/proc/self/fd/" + std::to_string(fd));
    key.FPublic = data->ReadRawData("Public");
    if (data->Exists("Private")) {
      if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        LogDebugMessageFmt("Key file %s: the private key is ignored, others may read the file", {aFileName});
      else if (st.st_uid != ::geteuid())
        LogDebugMessageFmt("Key file %s: the private key is ignored, the file belongs to another user",
                           {aFileName});
      else
        key.FPrivate = data->ReadRawData("Private");
    }
  } catch (const std::exception& e) {
    ::close(fd);
    LogExceptionFmt("Key file %s cannot be read: ", {aFileName}, e);
    return {};
  }
  ::close(fd);
  return key;
}

TZQCrypKey DataKeyPair() {
  KeyState& s = Keys();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.pair) s.pair = ReadCrypKeyFile(KeyFileName());
  return *s.pair;
}

void SetDataKeyPair(const TZQCrypKey& aKey) {
  KeyState& s = Keys();
  std::lock_guard<std::mutex> guard(s.lock);
  s.pair = aKey;
}

}  // namespace duzudora
