// Over 1 MB in MB/s: the stream cipher alone (Sober-128 against ChaCha20),
// HMAC-SHA1 alone, and both together as the encrypted ZQData form runs them
// (against ChaCha20 with OpenSSL's HMAC-SHA1); ratio_main.cpp prints our
// rate divided by the peer's. Also the time of one RSA-OAEP wrap of a
// 256-bit session key with a 1024-bit key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "duzudora/core/cryvane.h"

namespace {

using duzudora::TBytes;

constexpr size_t kSize = 1 << 20;

const TBytes& Input() {
  static const TBytes input = [] {
    TBytes v(kSize);
    uint32_t x = 12345;
    for (auto& b : v) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    return v;
  }();
  return input;
}

const TBytes kKey(32, 0x5a);
const uint8_t kNonce[16] = {};

template <typename Fn>
void Run(benchmark::State& state, Fn fn) {
  TBytes buffer = Input();
  for (auto _ : state) {
    fn(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void OurCipher(TBytes& buffer) { duzudora::TZQSober128(kKey).Read(buffer.data(), buffer.size()); }

void OurHmac(const TBytes& buffer) {
  duzudora::TZQHMAC20 tag{};
  duzudora::TZQHMAC::Process(kKey.data(), kKey.size(), buffer.data(), buffer.size(), tag);
  benchmark::DoNotOptimize(tag);
}

void PeerCipher(TBytes& buffer) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, kKey.data(), kNonce);
  EVP_EncryptUpdate(ctx, buffer.data(), &length, buffer.data(), static_cast<int>(buffer.size()));
  EVP_CIPHER_CTX_free(ctx);
}

void PeerHmac(const TBytes& buffer) {
  unsigned char tag[20];
  unsigned int length = 0;
  HMAC(EVP_sha1(), kKey.data(), static_cast<int>(kKey.size()), buffer.data(), buffer.size(), tag, &length);
  benchmark::DoNotOptimize(tag);
}

void Ours_StreamCipher(benchmark::State& s) { Run(s, OurCipher); }
void OpenSSL_StreamCipher(benchmark::State& s) { Run(s, PeerCipher); }
void Ours_HmacSha1(benchmark::State& s) { Run(s, OurHmac); }
void OpenSSL_HmacSha1(benchmark::State& s) { Run(s, PeerHmac); }
void Ours_CipherAndHmac(benchmark::State& s) {
  Run(s, [](TBytes& b) {
    OurHmac(b);
    OurCipher(b);
  });
}
void OpenSSL_CipherAndHmac(benchmark::State& s) {
  Run(s, [](TBytes& b) {
    PeerHmac(b);
    PeerCipher(b);
  });
}

void Ours_RsaOaepSessionKeyWrap(benchmark::State& state) {
  const duzudora::TZQRSA wrapper(duzudora::TZQRSA(false).PublicKey());
  const TBytes sessionKey = duzudora::SystemRandomBytes(32);
  for (auto _ : state) benchmark::DoNotOptimize(wrapper.EncrypKey(sessionKey).data());
}

}  // namespace

BENCHMARK(Ours_StreamCipher);
BENCHMARK(OpenSSL_StreamCipher);
BENCHMARK(Ours_HmacSha1);
BENCHMARK(OpenSSL_HmacSha1);
BENCHMARK(Ours_CipherAndHmac);
BENCHMARK(OpenSSL_CipherAndHmac);
BENCHMARK(Ours_RsaOaepSessionKeyWrap)->Unit(benchmark::kMicrosecond);
