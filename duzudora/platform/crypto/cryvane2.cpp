/*
 * Puts LibTomCrypt and zlib behind the program's own types. Small adapters turn the opaque byte
 * records into the library's structures and replace null buffers, and a constant table collects
 * them. Callers reach the table through an atomic pointer that can be exchanged at run time.
 * Registration comes first, since the indexes it returns are what the RSA and HMAC calls take as
 * hash and generator. An HMAC state runs through init, process and done, and one that is abandoned
 * earlier goes to HmacRelease.
 */
#include "duzudora/platform/crypto/cryvane2.h"

#define LTM_DESC
#include <tomcrypt.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace duzudora {

// The records are reinterpreted in place, so both size and alignment must fit. If a library build
// has larger records, enlarge the byte arrays in the header.
static_assert(sizeof(sober128_state) <= sizeof(TPrngState) && alignof(sober128_state) <= alignof(TPrngState));
static_assert(sizeof(hmac_state) <= sizeof(THmacState) && alignof(hmac_state) <= alignof(THmacState));
static_assert(sizeof(rsa_key) <= sizeof(TRsaKeyRecord) && alignof(rsa_key) <= alignof(TRsaKeyRecord));

namespace {

sober128_state* Sober(TPrngState* s) { return reinterpret_cast<sober128_state*>(s->Bytes); }
hmac_state* Hmac(THmacState* s) { return reinterpret_cast<hmac_state*>(s->Bytes); }
rsa_key* Rsa(TRsaKeyRecord* k) { return reinterpret_cast<rsa_key*>(k->Bytes); }
// The library's RSA calls take a non-const key they only read.
rsa_key* Rsa(const TRsaKeyRecord* k) { return Rsa(const_cast<TRsaKeyRecord*>(k)); }

// The library aborts on a null buffer, even an empty one.
const uint8_t* In(const uint8_t* p) {
  // Only one byte stands behind this pointer, so a null buffer must come with a length of 0.
  static const uint8_t none = 0;
  return p ? p : &none;
}
uint8_t* Out(uint8_t* p) {
  // The library may write here, so each thread has its own byte and no two threads share it.
  thread_local uint8_t none = 0;
  return p ? p : &none;
}

void InstallMath() {
  static std::once_flag once;
  // ltc_mp is a global of the library; call_once keeps threads that register at the same time from
  // writing it together.
  std::call_once(once, [] { ltc_mp = ltm_desc; });
}

int32_t Register(int (*aRegister)(const void*), const void* aDescriptor) {
  InstallMath();
  return aRegister(aDescriptor);
}

// The result is a byte count, not a status: success is a value equal to outlen, and 0 means
// nothing was read.
unsigned long SprngRead(uint8_t* out, unsigned long outlen) { return sprng_read(Out(out), outlen, nullptr); }

int RsaMakeKey(int32_t prng, int32_t size, int64_t e, TRsaKeyRecord* key) {
  InstallMath();
  // The null generator state works for the system generator, which keeps none; an index of a
  // generator with state does not fit here. The size is in bytes, so 256 makes a 2048-bit key. A
  // key that was made must be passed to RsaFree.
  return rsa_make_key(nullptr, prng, size, static_cast<long>(e), Rsa(key));
}

int RsaExport(uint8_t* out, unsigned long* outlen, int32_t type, const TRsaKeyRecord* key) {
  // The library numbers the halves the other way round.
  return rsa_export(Out(out), outlen, type == PK_PUBLIC_KEY ? PK_PUBLIC : PK_PRIVATE, Rsa(key));
}

int RsaImport(const uint8_t* in, unsigned long inlen, TRsaKeyRecord* key) {
  InstallMath();
  if (inlen == 0) return CRYPT_INVALID_ARG;  // the library aborts on it
  return rsa_import(In(in), inlen, Rsa(key));
}

void RsaFree(TRsaKeyRecord* key) { rsa_free(Rsa(key)); }

int RsaEncryptKey(const uint8_t* in, unsigned long inlen, uint8_t* out, unsigned long* outlen, int32_t prng,
                  int32_t hash, const TRsaKeyRecord* key) {
  return rsa_encrypt_key_ex(In(in), inlen, Out(out), outlen, nullptr, 0, nullptr, prng, hash, LTC_PKCS_1_OAEP,
                            Rsa(key));
}

// A return of 0 only says that the call ran. Whether the padding was valid is in stat, 1 for
// valid, so callers have to check both.
int RsaDecryptKey(const uint8_t* in, unsigned long inlen, uint8_t* out, unsigned long* outlen, int32_t hash,
                  int* stat, const TRsaKeyRecord* key) {
  return rsa_decrypt_key_ex(In(in), inlen, Out(out), outlen, nullptr, 0, hash, LTC_PKCS_1_OAEP, stat,
                            Rsa(key));
}

int RsaSignHash(const uint8_t* in, unsigned long inlen, uint8_t* out, unsigned long* outlen, int32_t prng,
                int32_t hash, unsigned long saltlen, const TRsaKeyRecord* key) {
  return rsa_sign_hash_ex(In(in), inlen, Out(out), outlen, LTC_PKCS_1_PSS, nullptr, prng, hash, saltlen,
                          Rsa(key));
}

// As with decryption, a wrong signature can still return 0, and the verdict is in stat. The salt
// length must equal the one used for signing.
int RsaVerifyHash(const uint8_t* sig, unsigned long siglen, const uint8_t* hash, unsigned long hashlen,
                  int32_t hashIndex, unsigned long saltlen, int* stat, const TRsaKeyRecord* key) {
  return rsa_verify_hash_ex(In(sig), siglen, In(hash), hashlen, LTC_PKCS_1_PSS, hashIndex, saltlen, stat,
                            Rsa(key));
}

// On success the library allocates a copy of the key, which lives until HmacDone or HmacRelease
// frees it.
int HmacInit(THmacState* state, int32_t hash, const uint8_t* key, unsigned long keylen) {
  return hmac_init(Hmac(state), hash, In(key), keylen);
}

int HmacProcess(THmacState* state, const uint8_t* in, unsigned long inlen) {
  return hmac_process(Hmac(state), In(in), inlen);
}

int HmacDone(THmacState* state, uint8_t* out, unsigned long* outlen) {
  hmac_state* h = Hmac(state);
  // hmac_done frees its key copy past its argument checks; before them the
  // copy stays for HmacRelease.
  if (hash_is_valid(h->hash) != CRYPT_OK || out == nullptr || outlen == nullptr) return CRYPT_INVALID_ARG;
  const int result = hmac_done(h, out, outlen);
  // The copy is already freed, so the pointer is cleared. A later HmacRelease then frees null,
  // which does nothing, and not the same block twice.
  h->key = nullptr;
  return result;
}

int Sober128Setup(TPrngState* state, const uint8_t* key, unsigned long keylen) {
  // The library's argument check aborts the process on an empty key; a key
  // comes from outside (an unwrapped session key), so it is refused here.
  if (key == nullptr || keylen == 0) return CRYPT_INVALID_KEYSIZE;
  return sober128_stream_setup(Sober(state), In(key), keylen);
}

int Sober128Crypt(TPrngState* state, const uint8_t* in, unsigned long inlen, uint8_t* out) {
  // The key stream is XORed in, so the same call encrypts and decrypts. The state moves on with
  // each call, and both sides must process the bytes in the same order from the same setup.
  return sober128_stream_crypt(Sober(state), In(in), inlen, Out(out));
}

// The entries are matched by position to the members of TCryvane2Calls, so a change of order there
// must be repeated here.
const TCryvane2Calls kLibTomCrypt = {
    &SprngRead,   &RsaMakeKey,    &RsaExport, &RsaImport,   &RsaFree,  &RsaEncryptKey, &RsaDecryptKey,
    &RsaSignHash, &RsaVerifyHash, &HmacInit,  &HmacProcess, &HmacDone, &Sober128Setup, &Sober128Crypt,
};

std::atomic<const TCryvane2Calls*> g_calls{&kLibTomCrypt};

}  // namespace

int32_t RegisterMD5() {
  return Register([](const void* d) { return register_hash(static_cast<const ltc_hash_descriptor*>(d)); },
                  &md5_desc);
}

int32_t RegisterSha1() {
  return Register([](const void* d) { return register_hash(static_cast<const ltc_hash_descriptor*>(d)); },
                  &sha1_desc);
}

int32_t RegisterSprng() {
  return Register([](const void* d) { return register_prng(static_cast<const ltc_prng_descriptor*>(d)); },
                  &sprng_desc);
}

int32_t RegisterRmd160() {
  return Register([](const void* d) { return register_hash(static_cast<const ltc_hash_descriptor*>(d)); },
                  &rmd160_desc);
}

int32_t RegisterSober128() {
  return Register([](const void* d) { return register_prng(static_cast<const ltc_prng_descriptor*>(d)); },
                  &sober128_desc);
}

// The acquire load pairs with the exchange in SetCryvane2Calls, so a table filled before it was
// installed is seen complete by other threads.
const TCryvane2Calls& Cryvane2() { return *g_calls.load(std::memory_order_acquire); }

const TCryvane2Calls& LibTomCryptCalls() { return kLibTomCrypt; }

const TCryvane2Calls* SetCryvane2Calls(const TCryvane2Calls* aCalls) {
  // Null is replaced by the library's table, so the stored pointer is never null. The returned
  // previous table lets a caller restore it later.
  return g_calls.exchange(aCalls ? aCalls : &kLibTomCrypt, std::memory_order_acq_rel);
}

// The state must have gone through HmacInit, because the key pointer is read from it. Calling this
// again, or after HmacDone, is harmless since the pointer is null by then.
void HmacRelease(THmacState* aState) {
  hmac_state* h = Hmac(aState);
  std::free(h->key);
  h->key = nullptr;
}

uint32_t Adler32(const void* aData, int32_t aLength) {
  // This call yields the starting value 1, which is also the result for null data or a length of 0
  // or less. The single byte 97 gives 0x00620062: the low half is 1 + 97 = 98, and the high half
  // is 0 + 98.
  uLong sum = ::adler32(0L, Z_NULL, 0);
  if (aData != nullptr && aLength > 0)
    sum = ::adler32(sum, static_cast<const Bytef*>(aData), static_cast<uInt>(aLength));
  return static_cast<uint32_t>(sum);
}

}  // namespace duzudora
