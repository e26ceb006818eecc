#pragma once
// The outside crypto library's calls, over LibTomCrypt 1.18 and libtommath:
// the five registration routines that hand out algorithm indexes, and the
// RSA (OAEP and PSS), HMAC, Sober-128 and system PRNG calls the program's
// crypto wrapper makes. Every call returns 0 for success unless said
// otherwise. The calls sit in one replaceable table so that tests can stand
// a failing library in its place.
#include <cstddef>
#include <cstdint>

namespace duzudora {

// Storage the program reserves for the library's own records; the layer
// checks at compile time that the library's records fit.
struct alignas(16) TPrngState {
  uint8_t Bytes[256];
};
struct alignas(16) THmacState {
  uint8_t Bytes[1024];
};
struct alignas(16) TRsaKeyRecord {
  uint8_t Bytes[128];
};

// The export types of RsaExport.
inline constexpr int32_t PK_PUBLIC_KEY = 1;
inline constexpr int32_t PK_PRIVATE_KEY = 0;

// Each registers its algorithm once and returns its index, -1 when the
// library refuses it. The first also installs libtommath as the library's
// big-integer arithmetic.
int32_t RegisterMD5();
int32_t RegisterSha1();
int32_t RegisterSprng();
int32_t RegisterRmd160();
int32_t RegisterSober128();

// The Adler-32 checksum (RFC 1950, initial value 1), over zlib. The
// program's one Adler-32 routine.
uint32_t Adler32(const void* aData, int32_t aLength);

// The Adler-32 of discovery packets.
inline uint32_t CalculateAdler32(const void* aData, int32_t aLength) { return Adler32(aData, aLength); }

struct TCryvane2Calls {
  // Bytes read from the system's random source.
  unsigned long (*SprngRead)(uint8_t* aOut, unsigned long aOutLen);
  int (*RsaMakeKey)(int32_t aPrngIndex, int32_t aSizeBytes, int64_t aE, TRsaKeyRecord* aKey);
  int (*RsaExport)(uint8_t* aOut, unsigned long* aOutLen, int32_t aType, const TRsaKeyRecord* aKey);
  int (*RsaImport)(const uint8_t* aIn, unsigned long aInLen, TRsaKeyRecord* aKey);
  void (*RsaFree)(TRsaKeyRecord* aKey);
  // PKCS #1 OAEP, no label.
  int (*RsaEncryptKey)(const uint8_t* aIn, unsigned long aInLen, uint8_t* aOut, unsigned long* aOutLen,
                       int32_t aPrngIndex, int32_t aHashIndex, const TRsaKeyRecord* aKey);
  int (*RsaDecryptKey)(const uint8_t* aIn, unsigned long aInLen, uint8_t* aOut, unsigned long* aOutLen,
                       int32_t aHashIndex, int* aStat, const TRsaKeyRecord* aKey);
  // PKCS #1 PSS over a hash the caller computed.
  int (*RsaSignHash)(const uint8_t* aHash, unsigned long aHashLen, uint8_t* aOut, unsigned long* aOutLen,
                     int32_t aPrngIndex, int32_t aHashIndex, unsigned long aSaltLen,
                     const TRsaKeyRecord* aKey);
  int (*RsaVerifyHash)(const uint8_t* aSig, unsigned long aSigLen, const uint8_t* aHash,
                       unsigned long aHashLen, int32_t aHashIndex, unsigned long aSaltLen, int* aStat,
                       const TRsaKeyRecord* aKey);
  int (*HmacInit)(THmacState* aState, int32_t aHashIndex, const uint8_t* aKey, unsigned long aKeyLen);
  int (*HmacProcess)(THmacState* aState, const uint8_t* aIn, unsigned long aInLen);
  int (*HmacDone)(THmacState* aState, uint8_t* aOut, unsigned long* aOutLen);
  // Sober-128 keyed with the key alone (no IV); the key length a multiple of 4.
  int (*Sober128Setup)(TPrngState* aState, const uint8_t* aKey, unsigned long aKeyLen);
  // XORs the key stream into aIn, continuing across calls.
  int (*Sober128Crypt)(TPrngState* aState, const uint8_t* aIn, unsigned long aInLen, uint8_t* aOut);
};

// The table in force.
const TCryvane2Calls& Cryvane2();
// The library's own table.
const TCryvane2Calls& LibTomCryptCalls();
// Installs a table (nullptr: the library's own) and returns the previous
// one. The table must outlive its use.
const TCryvane2Calls* SetCryvane2Calls(const TCryvane2Calls* aCalls);

// Frees what an HMAC state still holds when hmac_done was never reached.
void HmacRelease(THmacState* aState);

}  // namespace duzudora
