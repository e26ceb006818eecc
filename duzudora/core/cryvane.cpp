/*
 * Wraps the crypto library's status-code calls in objects that raise exceptions on failure; only
 * signature verification answers with a plain false. CryvaneIndexes registers the algorithms once
 * and yields the indexes that the HMAC and RSA calls pass on. RSA objects hold a shared key
 * record, which is newly made, imported or taken from the process-wide key.
 */
#include "duzudora/core/cryvane.h"

#include <cstring>

namespace duzudora {

namespace {

constexpr const char* kHMACErrorText = "Error with HMAC";
constexpr int32_t kRSAKeyBytes = 128;  // a 1024-bit modulus
constexpr int64_t kRSAExponent = 65537;
// Output room for the RSA calls. Each takes the size in length and puts the used size back: a
// signature under a 128-byte modulus uses 128 bytes.
constexpr unsigned long kRSABufferSize = 2048;
constexpr unsigned long kPSSSaltLength = 1;

// A new record filled by aFill; released with the last holder, and at once
// when aFill fails.
template <typename Fill>
TZQRSAKey NewKeyRecord(Fill aFill) {
  // The unique_ptr owns the record until the fill succeeds, so RsaFree is called only for records
  // that were filled. After that the deleter must run RsaFree first, while the record that leads
  // to the numbers still exists.
  auto record = std::make_unique<TRsaKeyRecord>();
  if (aFill(record.get()) != 0) throw ERSAException(kRSAErrorText);
  return TZQRSAKey(record.release(), [](TRsaKeyRecord* k) {
    Cryvane2().RsaFree(k);
    delete k;
  });
}

TZQRSAKey MakeKey() {
  return NewKeyRecord(
      [](TRsaKeyRecord* k) { return Cryvane2().RsaMakeKey(SprngIndex(), kRSAKeyBytes, kRSAExponent, k); });
}

}  // namespace

const TCryvaneIndexes& CryvaneIndexes() {
  // The static makes registration happen once, even when several threads arrive first together.
  static const TCryvaneIndexes indexes = [] {
    TCryvaneIndexes i;
    i.Md5Index = RegisterMD5();
    i.Sha1Index = RegisterSha1();
    i.SprngIndex = RegisterSprng();
    i.Rmd160Index = RegisterRmd160();
    i.Sober128Index = RegisterSober128();
    return i;
  }();
  return indexes;
}

TBytes SystemRandomBytes(size_t aCount) {
  TBytes bytes(aCount);
  // Called for its side effect: the algorithms are registered before the random source is read.
  CryvaneIndexes();
  if (aCount > 0 && Cryvane2().SprngRead(bytes.data(), aCount) != aCount)
    throw ECryptException("Error with the system random source");
  return bytes;
}

// ---- Sober-128 ------------------------------------------------------------------

TZQSober128::TZQSober128(const TBytes& aKey) { ChangeKey(aKey.data(), aKey.size()); }

TZQSober128::TZQSober128(const TZQHash20& aKey) { ChangeKey(aKey.data(), aKey.size()); }

void TZQSober128::ChangeKey(const void* aKey, size_t aKeyLength) {
  // Clears what the former key left behind; if the set-up then fails, the old key is gone as well.
  FSoberState = TPrngState{};
  if (Cryvane2().Sober128Setup(&FSoberState, static_cast<const uint8_t*>(aKey), aKeyLength) != 0)
    throw ESoberException(kSoberErrorText);
}

void TZQSober128::Read(void* aData, size_t aDataSize) {
  if (aDataSize == 0) return;
  auto* data = static_cast<uint8_t*>(aData);
  // Input and output are the same buffer. The state moves on with the data, so reads of 10 and 20
  // bytes equal one of 30, and the deciphering side must start from the same key and position.
  if (Cryvane2().Sober128Crypt(&FSoberState, data, aDataSize, data) != 0)
    throw ESoberException(kSoberErrorText);
}

// ---- HMAC ----------------------------------------------------------------------------

TZQHMAC::TZQHMAC(const void* aKey, size_t aKeyLen) {
  if (Cryvane2().HmacInit(&FHMACState, Sha1Index(), static_cast<const uint8_t*>(aKey), aKeyLen) != 0) {
    // A constructor that throws gets no destructor call, so the state is released here.
    HmacRelease(&FHMACState);
    throw ECryptException(kHMACErrorText);
  }
}

TZQHMAC::TZQHMAC(const TBytes& aKey) : TZQHMAC(aKey.data(), aKey.size()) {}

TZQHMAC::~TZQHMAC() { HmacRelease(&FHMACState); }

void TZQHMAC::Process(const void* aData, size_t aCount) {
  if (Cryvane2().HmacProcess(&FHMACState, static_cast<const uint8_t*>(aData), aCount) != 0)
    throw ECryptException(kHMACErrorText);
}

// Ends the computation, so it comes after the last Process. The length goes in as 20 and must come
// back as 20.
void TZQHMAC::Done(TZQHMAC20& aHash) {
  unsigned long length = aHash.size();
  if (Cryvane2().HmacDone(&FHMACState, aHash.data(), &length) != 0 || length != aHash.size())
    throw ECryptException(kHMACErrorText);
}

void TZQHMAC::Process(const void* aKey, size_t aKeyLen, const void* aData, size_t aCount, TZQHMAC20& aHash) {
  TZQHMAC hmac(aKey, aKeyLen);
  hmac.Process(aData, aCount);
  hmac.Done(aHash);
}

bool SameHMAC(const TZQHMAC20& aLeft, const TZQHMAC20& aRight) {
  // Collects the differing bits of all bytes without an early exit: 0x5A against 0x5B leaves 0x01,
  // and no later byte can clear it. The volatile keeps the compiler from cutting the loop short.
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < aLeft.size(); ++i) diff = static_cast<uint8_t>(diff | (aLeft[i] ^ aRight[i]));
  return diff == 0;
}

// ---- RSA -------------------------------------------------------------------------------

TZQRSA::TZQRSA(bool aUseGlobal) { SetupKey(aUseGlobal); }

TZQRSA::TZQRSA(const TBytes& aKey) { ImportKey(aKey); }

void TZQRSA::SetupKey(bool aUseGlobal) {
  // The global case shares the record and copies no key numbers; the other makes a pair that
  // belongs to this object alone.
  FRSAKey = aUseGlobal ? GlobalRSA().GlobalRSAKey() : MakeKey();
  FHasKey = true;
}

void TZQRSA::ImportKey(const TBytes& aRSAKey) {
  CryvaneIndexes();
  // The new record is complete before it replaces the old one, so a failed import leaves the
  // present key in use.
  FRSAKey = NewKeyRecord(
      [&aRSAKey](TRsaKeyRecord* k) { return Cryvane2().RsaImport(aRSAKey.data(), aRSAKey.size(), k); });
  FHasKey = true;
}

TBytes TZQRSA::Export(int32_t aType) const {
  if (!FRSAKey) throw ERSAException(kRSAErrorText);
  TBytes out(kRSABufferSize);
  unsigned long length = out.size();
  // The length is checked before the resize, which could otherwise grow the result with bytes the
  // library never wrote.
  if (Cryvane2().RsaExport(out.data(), &length, aType, FRSAKey.get()) != 0 || length > out.size())
    throw ERSAException(kRSAErrorText);
  out.resize(length);
  return out;
}

TBytes TZQRSA::PublicKey() const { return Export(PK_PUBLIC_KEY); }

TBytes TZQRSA::PrivateKey() const { return Export(PK_PRIVATE_KEY); }

// OAEP takes 2 * 20 + 2 bytes of the modulus, so a 1024-bit key can carry at most 128 - 42 = 86
// bytes; longer input raises ERSAException.
TBytes TZQRSA::EncrypKey(const TBytes& aKey) const {
  if (!FRSAKey) throw ERSAException(kRSAErrorText);
  TBytes out(kRSABufferSize, 0);
  unsigned long length = out.size();
  if (Cryvane2().RsaEncryptKey(aKey.data(), aKey.size(), out.data(), &length, SprngIndex(), Sha1Index(),
                               FRSAKey.get()) != 0 ||
      length > out.size())
    throw ERSAException(kRSAErrorText);
  out.resize(length);
  return out;
}

TBytes TZQRSA::DecrypKey(const TBytes& aCryptedKey) const {
  if (!FRSAKey) throw ERSAException(kRSAErrorText);
  TBytes out(kRSABufferSize, 0);
  unsigned long length = out.size();
  int stat = 0;
  // The return code tells whether the call ran, stat whether the padding was valid; a result
  // counts only when both are good.
  if (Cryvane2().RsaDecryptKey(aCryptedKey.data(), aCryptedKey.size(), out.data(), &length, Sha1Index(),
                               &stat, FRSAKey.get()) != 0 ||
      stat != 1 || length > out.size())
    throw ERSAException(kRSAErrorText);
  out.resize(length);
  return out;
}

void TZQRSA::SignHash(const TBytes& aMsg, TBytes& aSignature) const {
  if (!FRSAKey) throw ERSAException(kRSAErrorText);
  TBytes out(kRSABufferSize, 0);
  unsigned long length = out.size();
  if (Cryvane2().RsaSignHash(aMsg.data(), aMsg.size(), out.data(), &length, SprngIndex(), Sha1Index(),
                             kPSSSaltLength, FRSAKey.get()) != 0 ||
      length > out.size())
    throw ERSAException(kRSAErrorText);
  out.resize(length);
  // Assigned only after success, so a failure leaves the caller's signature as it was. The salt is
  // random, so signing one hash twice may give different bytes.
  aSignature = std::move(out);
}

// The salt length must match the one SignHash uses. As in DecrypKey, a successful call is not
// enough: stat must be 1 too.
bool TZQRSA::VerifyHash(const TBytes& aMsg, const TBytes& aSignature) const noexcept {
  if (!FRSAKey) return false;
  int stat = 0;
  return Cryvane2().RsaVerifyHash(aSignature.data(), aSignature.size(), aMsg.data(), aMsg.size(), Sha1Index(),
                                  kPSSSaltLength, &stat, FRSAKey.get()) == 0 &&
         stat == 1;
}

// ---- the process-wide key ------------------------------------------------------------

void TZQGlobalRSA::MakeGlobalKey() {
  // The flag is set last: if making the key throws, it stays false and the next request tries
  // again.
  FGlobalRSAKey = MakeKey();
  FGlobalRSAKeyValid = true;
}

TZQRSAKey TZQGlobalRSA::GlobalRSAKey() {
  // Held while the key is made, so threads that ask at the same time wait and all get the same
  // key.
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (!FGlobalRSAKeyValid) MakeGlobalKey();
  return FGlobalRSAKey;
}

TZQGlobalRSA& GlobalRSA() {
  static TZQGlobalRSA instance;
  return instance;
}

}  // namespace duzudora
