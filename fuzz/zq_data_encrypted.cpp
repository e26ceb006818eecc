// Arbitrary bytes through the encrypted-form loader with a fixed test key.
// A refused form gives the one text and leaves a filled container alone
// unless the fault lay in the decrypted stream (then it is empty); what
// loads saves again and loads back to the same stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "fuzz/zq_data_encrypted_key.h"

using namespace duzudora;

namespace {

const TZQCrypKey& TestKey() {
  static const TZQCrypKey key = [] {
    TZQCrypKey k;
    k.FPrivate.assign(std::begin(kFuzzTestPrivateKey), std::end(kFuzzTestPrivateKey));
    k.FPublic = TZQRSA(k.FPrivate).PublicKey();
    return k;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IZQDataPtr container = CreateZQData();
  container->WriteInteger("Before", 1);
  TZQStaticBufferStream stream(static_cast<const void*>(data), static_cast<int32_t>(size));
  try {
    container->LoadFromEncryptedStream(stream, TestKey());
  } catch (const EZQDataException& e) {
    if (std::strcmp(e.what(), "Error loading encrypted file.") != 0) std::abort();
    const int32_t count = container->GetCount();
    if (count != 0 && (count != 1 || container->ReadInteger("Before", 0) != 1)) std::abort();
    return 0;
  }
  const TBytes loaded = container->SaveToBytes();
  TZQByteStream again;
  container->SaveToEncryptedStream(again, TestKey());
  again.SetPosition(0);
  IZQDataPtr back = CreateZQData();
  back->LoadFromEncryptedStream(again, TestKey());
  if (back->SaveToBytes() != loaded) std::abort();
  return 0;
}
