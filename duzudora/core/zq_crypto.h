#pragma once
// The session-key scheme: an encryptor draws a random session key, wraps it
// with an RSA public key and runs Sober-128 over the data; the decryptor
// unwraps the key with the private half and runs the same key stream.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/cryvane.h"

namespace duzudora {

class TZQBaseCrypt {
 public:
  TZQBaseCrypt() = default;
  virtual ~TZQBaseCrypt();
  TZQBaseCrypt(const TZQBaseCrypt&) = delete;
  TZQBaseCrypt& operator=(const TZQBaseCrypt&) = delete;

  TZQRSA* RSA() const { return FRSAKey.get(); }
  const TBytes& Key() const { return FKey; }
  const TBytes& CryptedKey() const { return FCryptedKey; }

  // PSS signature of a hash the caller computed, with the RSA key held.
  void CalcSign(const TBytes& aMsg, TBytes& aSignature) const;
  bool VerifySign(const TBytes& aMsg, const TBytes& aSignature) const;

 protected:
  // A new key stream keyed with FKey.
  void InitCipher();
  // ERSAException without an RSA key.
  const TZQRSA& RequireRSA() const;

  TBytes FKey;
  std::unique_ptr<TZQRSA> FRSAKey;
  std::unique_ptr<TZQSober128> FSober128;
  TBytes FCryptedKey;
};

class TZQEncryptor : public TZQBaseCrypt {
 public:
  // aKeyBits / 8 bytes from the system's random source.
  explicit TZQEncryptor(uint16_t aKeyBits);
  explicit TZQEncryptor(const TBytes& aKey);
  // The first 20 bytes of the text, zero bytes after a shorter one.
  explicit TZQEncryptor(const std::string& aKey);

  // Each keys a new stream and wraps the new key again when a public key is set.
  void ChangeKey(const std::string& aKey);
  void ChangeKey(const TBytes& aKey);
  void ChangeKey(uint16_t aKeyBits);
  // Imports a public key (export form) and wraps the session key with it.
  void SetRSAPublicKey(const TBytes& aKey);
  // Empty until a public key is set.
  const TBytes& GetCryptedKey() const { return FCryptedKey; }
  bool HasPublicKey() const { return FHasPublicKey; }
  // Enciphers in place, continuing the key stream.
  void EncryptData(void* aData, size_t aDataSize);

 protected:
  void UpdateCryptedKey();

 private:
  bool FHasPublicKey = false;
};

class TZQDecryptor : public TZQBaseCrypt {
 public:
  // The process-wide key pair.
  TZQDecryptor();
  // A private key in export form.
  explicit TZQDecryptor(const TBytes& aKey);

  // Unwraps the session key and keys the cipher; ERSAException when the
  // block does not open with this key.
  void SetCryptedKey(const TBytes& aCryptedKey);
  bool HasCryptedKey() const { return FHasCryptedKey; }
  // Deciphers in place; without a crypted key the data stay as they are.
  void DecryptData(void* aData, size_t aDataSize);
  void GetRSAPublicKey(TBytes& aKey) const;

 private:
  void DecodeCryptedKey();

  bool FHasCryptedKey = false;
};

}  // namespace duzudora
