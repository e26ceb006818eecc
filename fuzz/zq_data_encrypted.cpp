// Arbitrary bytes through the encrypted-form loader with a fixed test key.
// A refused form gives the one text and leaves a filled container alone
// unless the fault lay in the decrypted stream (then it is empty); what
// loads saves again and loads back to the same stream.
//
// Two modes. An input that begins with the form's magic is the whole form.
// Any other input supplies what only a writer knows, and the harness makes
// the form around it, so that mutations reach past the key unwrap and the
// tag: the first byte is the session key's length, that many bytes are the
// key, and the rest is the plaintext of the enciphered fields (filler
// lengths, fillers, data length, data). The harness wraps the key with the
// test public key, tags the plaintext and enciphers it. Only a key the
// cipher takes (a length that is a non-zero multiple of 4) may load.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "fuzz/zq_data_encrypted_key.h"

using namespace duzudora;

namespace {

constexpr char kMagic[4] = {'E', 'Z', 'Q', 'D'};

const TZQCrypKey& TestKey() {
  static const TZQCrypKey key = [] {
    TZQCrypKey k;
    k.FPrivate.assign(std::begin(kFuzzTestPrivateKey), std::end(kFuzzTestPrivateKey));
    k.FPublic = TZQRSA(k.FPrivate).PublicKey();
    return k;
  }();
  return key;
}

void PutInt32(TBytes& out, int32_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// The form around a session key and plaintext; false when the key cannot
// be wrapped (longer than the wrapping takes). A key the cipher refuses
// leaves the body plain and untagged: it can only be refused.
bool MakeForm(const TBytes& sessionKey, TBytes body, TBytes& form) {
  TBytes wrapped;
  try {
    wrapped = TZQRSA(TestKey().FPublic).EncrypKey(sessionKey);
  } catch (const ECryptException&) {
    return false;
  }
  TZQHMAC20 tag{};
  try {
    TZQSober128 cipher(sessionKey);
    TZQHMAC::Process(sessionKey.data(), sessionKey.size(), body.data(), body.size(), tag);
    cipher.Read(body.data(), body.size());
  } catch (const ECryptException&) {
  }
  form.assign(std::begin(kMagic), std::end(kMagic));
  PutInt32(form, 1);
  PutInt32(form, static_cast<int32_t>(wrapped.size()));
  form.insert(form.end(), wrapped.begin(), wrapped.end());
  form.insert(form.end(), body.begin(), body.end());
  PutInt32(form, static_cast<int32_t>(tag.size()));
  form.insert(form.end(), tag.begin(), tag.end());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TBytes made;
  bool usableKey = true;
  if (size > 0 && (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)) {
    const size_t keyLength = std::min<size_t>(data[0], size - 1);
    const TBytes sessionKey(data + 1, data + 1 + keyLength);
    if (!MakeForm(sessionKey, TBytes(data + 1 + keyLength, data + size), made)) return 0;
    usableKey = keyLength > 0 && keyLength % 4 == 0;
    data = made.data();
    size = made.size();
  }
  IZQDataPtr container = CreateZQData();
  container->WriteInteger("Before", 1);
  TZQStaticBufferStream stream(static_cast<const void*>(data), static_cast<int32_t>(size));
  try {
    container->LoadFromEncryptedStream(stream, TestKey());
  } catch (const EZQDataException& e) {
    if (std::strcmp(e.what(), "Error loading encrypted file.") != 0) std::abort();
    const int32_t count = container->GetCount();
    if (count != 0 && (count != 1 || container->ReadInteger("Before", 0) != 1)) std::abort();
    // A key the cipher refuses is refused before anything is loaded.
    if (!usableKey && count != 1) std::abort();
    return 0;
  }
  if (!usableKey) std::abort();
  const TBytes loaded = container->SaveToBytes();
  TZQByteStream again;
  container->SaveToEncryptedStream(again, TestKey());
  again.SetPosition(0);
  IZQDataPtr back = CreateZQData();
  back->LoadFromEncryptedStream(again, TestKey());
  if (back->SaveToBytes() != loaded) std::abort();
  return 0;
}
