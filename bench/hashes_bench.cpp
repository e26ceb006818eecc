// MD5, SHA-1, CRC-32 and Base64 encode/decode in MB/s at 1 KB, 64 KB and
// 16 MB, each beside its peer (OpenSSL, zlib); ratio_main.cpp prints our
// throughput divided by the peer's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "main/lib/base/utils/base64.h"
#include "main/lib/base/utils/crc32.h"
#include "main/lib/base/utils/md5/md5_impl.h"
#include "main/lib/base/utils/sha1.h"

namespace {

// Feeds the same pseudo-random bytes to our hash, checksum and Base64 functions and to their
// OpenSSL or zlib counterparts. Input makes one buffer per size and keeps it, so both sides of a
// pair read identical memory. Run fetches that buffer before timing and calls the given function
// on it once per iteration; DecodeRun does the same for decoding, after encoding the buffer to
// text.
const std::vector<uint8_t>& Input(size_t n) {
  static std::map<size_t, std::vector<uint8_t>> inputs;
  // Adding further sizes to a std::map leaves references to earlier buffers valid. A new entry is
  // empty and is therefore filled below.
  auto& v = inputs[n];
  if (v.size() != n) {
    v.resize(n);
    uint32_t x = 12345;
    // A linear congruential generator that wraps at 32 bits. The byte comes from bits 16 to 23,
    // since the lowest bits of such a generator repeat after short periods. The first state is
    // 0xD3DC167E, which gives 0xDC.
    for (auto& b : v) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  }
  return v;
}

// The sizes in bytes, read back through state.range(0): 1024, 65536 and 16777216.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(64 << 10)->Arg(16 << 20); }

template <typename Fn>
void Run(benchmark::State& state, Fn fn) {
  const auto& in = Input(size_t(state.range(0)));
  for (auto _ : state) fn(in);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void Ours_MD5(benchmark::State& s) {
  Run(s, [](const auto& in) {
    uint8_t d[16];
    benchmark::DoNotOptimize(zqlib::Md5DigestBuffer(in.data(), in.size(), d));
  });
}
void OpenSSL_MD5(benchmark::State& s) {
  Run(s, [](const auto& in) {
    uint8_t d[16];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), d, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(d);
  });
}
void Ours_SHA1(benchmark::State& s) {
  Run(s, [](const auto& in) { benchmark::DoNotOptimize(zqlib::Sha1Digest(in.data(), in.size())); });
}
void OpenSSL_SHA1(benchmark::State& s) {
  Run(s, [](const auto& in) {
    uint8_t d[20];
    benchmark::DoNotOptimize(SHA1(in.data(), in.size(), d));
  });
}
void Ours_CRC32(benchmark::State& s) {
  Run(s, [](const auto& in) { benchmark::DoNotOptimize(zqlib::Crc32Update(in.data(), in.size(), 0)); });
}
void Zlib_CRC32(benchmark::State& s) {
  // Both CRC functions start from 0, the value for a new checksum.
  Run(s, [](const auto& in) { benchmark::DoNotOptimize(crc32(0, in.data(), uInt(in.size()))); });
}
void Ours_Base64Encode(benchmark::State& s) {
  Run(s, [](const auto& in) { benchmark::DoNotOptimize(zqlib::Base64Encode(in.data(), in.size(), 0)); });
}
// The peers get a fresh output buffer per call, as ours returns a new one.
void OpenSSL_Base64Encode(benchmark::State& s) {
  Run(s, [](const auto& in) {
    // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating
    // zero: 1024 bytes need 342 * 4 + 1 = 1369.
    std::string out((in.size() + 2) / 3 * 4 + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), int(in.size()));
    benchmark::DoNotOptimize(out);
  });
}
// Decode: bytes processed are the encoded text's.
void DecodeRun(benchmark::State& state, bool ours) {
  const auto& raw = Input(size_t(state.range(0)));
  // Encoded once, outside the timing, and both decoders get the same text.
  const std::string text = zqlib::Base64Encode(raw.data(), raw.size(), 0);
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(zqlib::Base64Decode(text));
    } else {
      // EVP_DecodeBlock writes 3 bytes for every 4 characters, with zeros in place of padding, so
      // 1368 characters need 1026 bytes.
      std::vector<unsigned char> out(text.size() / 4 * 3);
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
void Ours_Base64Decode(benchmark::State& s) { DecodeRun(s, true); }
void OpenSSL_Base64Decode(benchmark::State& s) { DecodeRun(s, false); }

BENCHMARK(Ours_MD5)->Apply(Sizes);
BENCHMARK(OpenSSL_MD5)->Apply(Sizes);
BENCHMARK(Ours_SHA1)->Apply(Sizes);
BENCHMARK(OpenSSL_SHA1)->Apply(Sizes);
BENCHMARK(Ours_CRC32)->Apply(Sizes);
BENCHMARK(Zlib_CRC32)->Apply(Sizes);
BENCHMARK(Ours_Base64Encode)->Apply(Sizes);
BENCHMARK(OpenSSL_Base64Encode)->Apply(Sizes);
BENCHMARK(Ours_Base64Decode)->Apply(Sizes);
BENCHMARK(OpenSSL_Base64Decode)->Apply(Sizes);

}  // namespace
