// Opening (and so verifying) a 100 MB checksummed file, in MB/s, beside a
// buffered read-and-sum loop and zlib's adler32 over the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "main/lib/base/cdata/checksum_file.h"

namespace {

// 100 * 1048576 = 104857600 bytes of data; the 8 header bytes come on top.
constexpr size_t kDataSize = 100u << 20;

// A valid file of kDataSize data bytes, made once and removed at exit.
const std::string& TestFile() {
  static const std::string path = [] {
    // mkstemp replaces the X characters in place, so the string must be writable and holds the
    // real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-ccs-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    // Opening for write and closing leaves a file with its header; the data and the sum are then
    // patched in with plain stdio.
    zqlib::CChecksumFile file(pattern, zqlib::CChecksumFile::kWrite);
    file.Close();
    std::vector<char> data(kDataSize);
    uint32_t x = 1;
    // The unsigned arithmetic wraps and the fixed start value repeats the same bytes in each run.
    for (auto& b : data) b = char((x = x * 1664525u + 1013904223u) >> 24);
    FILE* f = std::fopen(pattern.c_str(), "r+b");
    std::fseek(f, 8, SEEK_SET);
    std::fwrite(data.data(), 1, data.size(), f);
    uint32_t sum = zqlib::CChecksumFile::kHeaderSum;
    // Each byte is sign-extended before it is added: 0xFF counts as -1, modulo 2^32.
    for (const char b : data) sum += uint32_t(int32_t(int8_t(b)));
    // Lowest byte first, whatever the byte order of the host; the sum occupies offsets 4 to 7,
    // just ahead of the data.
    const unsigned char stored[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(stored, 1, 4, f);
    std::fclose(f);
    std::atexit([] { std::remove(TestFile().c_str()); });
    return pattern;
  }();
  return path;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void Ours_Verify(benchmark::State& state) {
  // Fetched before the loop, so creating the file is not timed.
  const std::string& path = TestFile();
  for (auto _ : state) {
    // The constructor does the verification; a nonzero status marks the run as failed.
    zqlib::CChecksumFile file(path, zqlib::CChecksumFile::kRead);
    if (file.Status() != 0) state.SkipWithError("verification failed");
  }
  Finish(state);
}

// Reads the file in 64 KiB blocks and sums the signed bytes.
void Loop_Verify(benchmark::State& state) {
  const std::string& path = TestFile();
  std::vector<char> block(64 << 10);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    uint32_t sum = 0;
    // The header bytes pass through the sum too, and the result is not compared with the stored
    // one.
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
      for (size_t i = 0; i < n; ++i) sum += uint32_t(int32_t(int8_t(block[i])));
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  Finish(state);
}

void Adler32_Verify(benchmark::State& state) {
  const std::string& path = TestFile();
  std::vector<unsigned char> block(64 << 10);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // With a null buffer adler32 returns its start value.
    uLong sum = adler32(0, nullptr, 0);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) sum = adler32(sum, block.data(), uInt(n));
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  Finish(state);
}

BENCHMARK(Ours_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(Loop_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(Adler32_Verify)->Unit(benchmark::kMillisecond);

}  // namespace
