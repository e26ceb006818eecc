// Outside bytes as the data key file, through ReadCrypKeyFile into the RSA
// key import: a refused file gives the empty pair, never an exception, and a
// half that imports exports a public key that imports to the same bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_keys.h"
#include "fuzz/runner/scratch_folder.h"

using namespace duzudora;

namespace {

void CheckHalf(const TBytes& aHalf) {
  if (aHalf.empty()) return;
  TBytes exported;
  try {
    exported = TZQRSA(aHalf).PublicKey();
  } catch (const ECryptException&) {
    return;
  }
  if (TZQRSA(exported).PublicKey() != exported) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const duzfuzz::ScratchFolder scratch("fuzz-key");
  const std::string path = scratch.Write(kDataKeyPairFileName, data, size);
  // Owner-only, so the private half is read too; the last byte's low bit
  // opens the file to others, when the private half must be left out.
  const bool shared = size > 0 && (data[size - 1] & 1) != 0;
  if (chmod(path.c_str(), shared ? 0644 : 0600) != 0) std::abort();
  const TZQCrypKey key = ReadCrypKeyFile(path);
  if (shared && !key.FPrivate.empty()) std::abort();
  CheckHalf(key.FPublic);
  CheckHalf(key.FPrivate);
  return 0;
}
