#pragma once
// A thin object layer over the outside crypto library: the algorithm
// indexes, a Sober-128 stream cipher, HMAC-SHA1, an RSA key object and the
// process-wide RSA key.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "duzudora/platform/crypto/cryvane2.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

using TBytes = std::vector<uint8_t>;
using TZQHash20 = std::array<uint8_t, 20>;
using TZQHMAC20 = std::array<uint8_t, 20>;

// An RSA key pair, each half in the library's export form.
struct TZQCrypKey {
  TBytes FPublic;
  TBytes FPrivate;
};

DUZ_DECLARE_EXCEPTION(ECryptException, Exception);
DUZ_DECLARE_EXCEPTION(ERSAException, ECryptException);
DUZ_DECLARE_EXCEPTION(ESoberException, ECryptException);

inline constexpr const char* kRSAErrorText = "Error with RSA";
inline constexpr const char* kSoberErrorText = "Error with Sober";

// The indexes the library gave the algorithms; registered on first use, in
// the order MD5, SHA-1, system PRNG, RIPEMD-160, Sober-128.
struct TCryvaneIndexes {
  int32_t Md5Index = -1;
  int32_t Sha1Index = -1;
  int32_t SprngIndex = -1;
  int32_t Rmd160Index = -1;
  int32_t Sober128Index = -1;
};
const TCryvaneIndexes& CryvaneIndexes();
inline int32_t Sha1Index() { return CryvaneIndexes().Sha1Index; }
inline int32_t SprngIndex() { return CryvaneIndexes().SprngIndex; }

// Bytes from the system's random source; ECryptException when it gives fewer.
TBytes SystemRandomBytes(size_t aCount);

// A key record; the big integers are released with the last holder, so a
// copy of the process-wide key shares its numbers safely.
using TZQRSAKey = std::shared_ptr<TRsaKeyRecord>;

class TZQSober128 {
 public:
  explicit TZQSober128(const TBytes& aKey);
  explicit TZQSober128(const TZQHash20& aKey);
  TZQSober128(const TZQSober128&) = delete;
  TZQSober128& operator=(const TZQSober128&) = delete;

  // A fresh key stream under the key; ESoberException when the library refuses it.
  void ChangeKey(const void* aKey, size_t aKeyLength);
  // XORs the key stream into the data in place: enciphers and deciphers.
  void Read(void* aData, size_t aDataSize);
  const TPrngState& SoberState() const { return FSoberState; }

 private:
  TPrngState FSoberState{};
};

class TZQHMAC {
 public:
  // HMAC-SHA1; ECryptException when the library refuses the key.
  TZQHMAC(const void* aKey, size_t aKeyLen);
  explicit TZQHMAC(const TBytes& aKey);
  ~TZQHMAC();
  TZQHMAC(const TZQHMAC&) = delete;
  TZQHMAC& operator=(const TZQHMAC&) = delete;

  // ECryptException when the library fails.
  void Process(const void* aData, size_t aCount);
  void Process(const TBytes& aBytes) { Process(aBytes.data(), aBytes.size()); }
  void Done(TZQHMAC20& aHash);
  static void Process(const void* aKey, size_t aKeyLen, const void* aData, size_t aCount, TZQHMAC20& aHash);

 private:
  THmacState FHMACState{};
};

// Equal contents, compared in time independent of where they differ.
bool SameHMAC(const TZQHMAC20& aLeft, const TZQHMAC20& aRight);

class TZQRSA {
 public:
  // With aUseGlobal the process-wide key; else a new 1024-bit key (e = 65537).
  explicit TZQRSA(bool aUseGlobal);
  // A key in export form.
  explicit TZQRSA(const TBytes& aKey);

  void ImportKey(const TBytes& aRSAKey);
  const TZQRSAKey& Key() const { return FRSAKey; }
  bool HasKey() const { return FHasKey; }
  TBytes PublicKey() const;
  TBytes PrivateKey() const;
  // OAEP with SHA-1.
  TBytes EncrypKey(const TBytes& aKey) const;
  TBytes DecrypKey(const TBytes& aCryptedKey) const;
  // PSS with SHA-1 and a salt of one byte over a hash the caller computed.
  void SignHash(const TBytes& aMsg, TBytes& aSignature) const;
  // False for a bad or malformed signature; never raises.
  bool VerifyHash(const TBytes& aMsg, const TBytes& aSignature) const noexcept;

 private:
  void SetupKey(bool aUseGlobal);
  TBytes Export(int32_t aType) const;

  bool FHasKey = false;
  TZQRSAKey FRSAKey;
};

class TZQGlobalRSA {
 public:
  TZQGlobalRSA() = default;
  TZQGlobalRSA(const TZQGlobalRSA&) = delete;
  TZQGlobalRSA& operator=(const TZQGlobalRSA&) = delete;
  // Made on first use, under the lock.
  TZQRSAKey GlobalRSAKey();

 private:
  void MakeGlobalKey();

  std::recursive_mutex FLock;
  TZQRSAKey FGlobalRSAKey;
  bool FGlobalRSAKeyValid = false;
};

TZQGlobalRSA& GlobalRSA();

}  // namespace duzudora
