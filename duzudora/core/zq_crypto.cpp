/*
 * Keys a Sober-128 stream with a session key and passes that key on wrapped with RSA. The
 * encryptor starts from FKey, runs InitCipher and, once it has a public key, keeps FCryptedKey in
 * step with FKey. The decryptor goes the other way, from FCryptedKey through its RSA key to FKey
 * and InitCipher. The stream has a position, so after a key change both sides must pass the same
 * bytes in the same order.
 */
#include "duzudora/core/zq_crypto.h"

#include <algorithm>

namespace duzudora {

namespace {

TBytes TextBytes(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }

}  // namespace

// ---- base ------------------------------------------------------------------------------

TZQBaseCrypt::~TZQBaseCrypt() {
  std::fill(FKey.begin(), FKey.end(), 0);
  std::fill(FCryptedKey.begin(), FCryptedKey.end(), 0);
}

void TZQBaseCrypt::InitCipher() {
  FSober128.reset();
  FSober128 = std::make_unique<TZQSober128>(FKey);
}

const TZQRSA& TZQBaseCrypt::RequireRSA() const {
  if (!FRSAKey) throw ERSAException(kRSAErrorText);
  return *FRSAKey;
}

void TZQBaseCrypt::CalcSign(const TBytes& aMsg, TBytes& aSignature) const {
  RequireRSA().SignHash(aMsg, aSignature);
}

bool TZQBaseCrypt::VerifySign(const TBytes& aMsg, const TBytes& aSignature) const {
  // A missing RSA key gives false here, where CalcSign raises.
  return FRSAKey && FRSAKey->VerifyHash(aMsg, aSignature);
}

// ---- encryptor -------------------------------------------------------------------------

TZQEncryptor::TZQEncryptor(uint16_t aKeyBits) {
  // The division rounds down: 128 bits give 16 bytes, and so do 130.
  FKey = SystemRandomBytes(aKeyBits / 8);
  InitCipher();
}

TZQEncryptor::TZQEncryptor(const TBytes& aKey) {
  FKey = aKey;
  InitCipher();
}

TZQEncryptor::TZQEncryptor(const std::string& aKey) {
  FKey.assign(20, 0);
  std::copy_n(aKey.begin(), std::min<size_t>(aKey.size(), FKey.size()), FKey.begin());
  InitCipher();
}

void TZQEncryptor::ChangeKey(const std::string& aKey) { ChangeKey(TextBytes(aKey)); }

void TZQEncryptor::ChangeKey(const TBytes& aKey) {
  // FKey must be set before both calls, since InitCipher and UpdateCryptedKey read it.
  FKey = aKey;
  InitCipher();
  UpdateCryptedKey();
}

void TZQEncryptor::ChangeKey(uint16_t aKeyBits) {
  FKey = SystemRandomBytes(aKeyBits / 8);
  InitCipher();
  UpdateCryptedKey();
}

void TZQEncryptor::SetRSAPublicKey(const TBytes& aKey) {
  FRSAKey = std::make_unique<TZQRSA>(aKey);
  FHasPublicKey = true;
  UpdateCryptedKey();
}

void TZQEncryptor::UpdateCryptedKey() {
  // Until SetRSAPublicKey is called there is nothing to wrap with; that call then wraps the
  // current key.
  if (FHasPublicKey) FCryptedKey = RequireRSA().EncrypKey(FKey);
}

void TZQEncryptor::EncryptData(void* aData, size_t aDataSize) { FSober128->Read(aData, aDataSize); }

// ---- decryptor -------------------------------------------------------------------------

TZQDecryptor::TZQDecryptor() { FRSAKey = std::make_unique<TZQRSA>(true); }

TZQDecryptor::TZQDecryptor(const TBytes& aKey) { FRSAKey = std::make_unique<TZQRSA>(aKey); }

void TZQDecryptor::SetCryptedKey(const TBytes& aCryptedKey) {
  FHasCryptedKey = true;
  FCryptedKey = aCryptedKey;
  DecodeCryptedKey();
}

void TZQDecryptor::DecodeCryptedKey() {
  FKey = RequireRSA().DecrypKey(FCryptedKey);
  InitCipher();
}

void TZQDecryptor::DecryptData(void* aData, size_t aDataSize) {
  if (FHasCryptedKey && FSober128) FSober128->Read(aData, aDataSize);
}

void TZQDecryptor::GetRSAPublicKey(TBytes& aKey) const { aKey = RequireRSA().PublicKey(); }

}  // namespace duzudora
