#include "duzudora/core/zq_keys.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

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
  struct stat st {};
  if (::stat(aFileName.c_str(), &st) != 0) return key;
  try {
    IZQDataPtr data = CreateZQData();
    data->LoadFromFile(aFileName);
    key.FPublic = data->ReadRawData("Public");
    if (data->Exists("Private")) {
      if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        LogDebugMessageFmt("Key file %s: the private key is ignored, others may read the file", {aFileName});
      else
        key.FPrivate = data->ReadRawData("Private");
    }
  } catch (const std::exception& e) {
    LogExceptionFmt("Key file %s cannot be read: ", {aFileName}, e);
    return {};
  }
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
