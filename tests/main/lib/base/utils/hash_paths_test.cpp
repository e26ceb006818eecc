// The CPU-specific forms of the hashes against their scalar forms, and the
// block-wise Base64 paths against the careful one, on the same input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "main/lib/base/utils/base64.h"
#include "main/lib/base/utils/cpu_paths.h"
#include "main/lib/base/utils/crc32.h"
#include "main/lib/base/utils/md5/md5_impl.h"
#include "main/lib/base/utils/sha1.h"
#include "main/lib/base/utils/text_utils.h"

namespace zqlib {
namespace {

// Switches the fast hash forms on or off for one scope and puts the earlier setting back at its
// end. The initializer list reads the old setting into before_ before the constructor body changes
// it. Since the destructor does the restoring, a failed ASSERT that returns early from a test
// still leaves the setting as it was.
class ScopedFastForms {
 public:
  explicit ScopedFastForms(bool on) : before_(FastHashFormsEnabled()) { EnableFastHashForms(on); }
  ~ScopedFastForms() { EnableFastHashForms(before_); }

 private:
  bool before_;
};

std::string Sha1Hex(const void* data, size_t n) {
  const auto digest = Sha1Digest(data, n);
  return BytesToHex(digest.data(), digest.size());
}

// The hex text is built before digest goes out of scope, so the caller holds no pointer into the
// local array.
std::string Md5Hex(const void* data, size_t n) {
  uint8_t digest[kMd5DigestSize];
  return BytesToHex(Md5DigestBuffer(data, n, digest), kMd5DigestSize);
}

// 70,000 random bytes plus room for every start offset within 16 bytes.
const std::vector<uint8_t>& RandomBytes() {
  // Built once on first use and shared by the tests below; the fixed seed gives the same bytes on
  // each run, so a failure can be repeated.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(70000 + 16);
    std::mt19937 rng(41);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }();
  return bytes;
}

TEST(HashForms, StandardVectorsOnEveryPath) {
  const std::string million(1000000, 'a');
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  std::string foxes;
  // 40 copies of the 43-character sentence make 1720 bytes, a longer CRC input whose expected
  // value comes from zlib instead of a constant.
  for (int i = 0; i < 40; ++i) foxes += fox;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "scalar");
    ScopedFastForms forms(fast);
    EXPECT_EQ(Sha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Sha1Hex(fox.data(), fox.size()), "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
    EXPECT_EQ(Md5Hex(million.data(), million.size()), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(Crc32Update("123456789", 9, 0), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(fox.data(), fox.size(), 0), 0x414FA339u);
    EXPECT_EQ(Crc32Update(foxes.data(), foxes.size(), 0),
              crc32(0, reinterpret_cast<const Bytef*>(foxes.data()), uInt(foxes.size())));
    EXPECT_EQ(Base64Encode(fox, 0), "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==");
  }
}

TEST(HashForms, FastAndScalarAgreeOnRandomLengths) {
  const auto& bytes = RandomBytes();
  const CpuFeatures& cpu = HostCpuFeatures();
  // Puts into the test report which special instructions the host CPU offers, as the comparison
  // depends on them.
  RecordProperty("fast_forms", std::string(cpu.sha ? "sha " : "") + (cpu.pclmul ? "pclmul" : ""));
  std::mt19937 rng(7);
  for (int round = 0; round < 10000; ++round) {
    const size_t n = rng() % 70001;
    // The start moves by 0 to 15 bytes to vary alignment. The furthest end is 15 + 70000 = 70015,
    // within the 70016 bytes available.
    const uint8_t* p = bytes.data() + rng() % 16;
    const uint32_t seed = rng();
    SCOPED_TRACE(n);
    std::vector<uint8_t> fastSha, scalarSha;
    uint32_t fastCrc, scalarCrc;
    {
      ScopedFastForms forms(true);
      fastSha = Sha1Digest(p, n);
      fastCrc = Crc32Update(p, n, seed);
    }
    {
      ScopedFastForms forms(false);
      scalarSha = Sha1Digest(p, n);
      scalarCrc = Crc32Update(p, n, seed);
    }
    ASSERT_EQ(fastSha, scalarSha);
    ASSERT_EQ(fastCrc, scalarCrc);
    // Calling the scalar function directly checks that switching the fast forms off really gives
    // its result.
    ASSERT_EQ(scalarCrc, Crc32UpdateScalar(p, n, seed));
    // Continued at a random split, as a stream would feed it.
    const size_t split = n ? rng() % n : 0;
    // The CRC of the first part is the seed for the second. The split lies in 0 to n - 1, so the
    // first part may be empty, and the test for n avoids a remainder by zero.
    ASSERT_EQ(Crc32Update(p + split, n - split, Crc32Update(p, split, seed)), fastCrc);
  }
}

TEST(HashForms, Base64BlockPathsAgreeWithTheCarefulOne) {
  const auto& bytes = RandomBytes();
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = rng() % 70001;
    const std::vector<uint8_t> data(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    const std::string text = Base64Encode(data, 0);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(Base64Decode(text), data) << n;
    // A foreign byte anywhere hands over to the careful path mid-text; it is
    // skipped, so the bytes stay the same.
    if (!text.empty()) {
      std::string dirty = text;
      // The position is below the text size, so the newline always lands before some character,
      // possibly a closing "=", and never after the last one.
      dirty.insert(rng() % dirty.size(), 1, '\n');
      ASSERT_EQ(Base64Decode(dirty), data) << n;
      // Cuts the unbroken text into lines of 76, each ended by a newline, the short last one too.
      // With 58 bytes the text has 80 characters, giving lines of 76 and 4; with 57 it has exactly
      // 76, and no empty line follows.
      ASSERT_EQ(Base64Encode(data, 76), [&] {
        std::string lines;
        for (size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\n";
        return lines;
      }()) << n;
    }
  }
}

}  // namespace
}  // namespace zqlib
