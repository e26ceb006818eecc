// idct8x8_mmx as a host calls it, through libZQLib-6.so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "tests/support/dct_reference.h"

#include "zqlib.h"

namespace {

TEST(Idct8x8Export, TransformsInPlace) {
  std::array<int16_t, 64> block{};
  // With only the first coefficient set, every output is an eighth of it: 80 / 8 = 10.
  block[0] = 80;
  idct8x8_mmx(block.data());
  for (int16_t v : block) EXPECT_EQ(v, 10);
  block.fill(0);
  // -4 / 8 is -0.5, which must round to 0 and not to -1.
  block[0] = -4;
  idct8x8_mmx(block.data());
  for (int16_t v : block) EXPECT_EQ(v, 0);
}

TEST(Idct8x8Export, WithinOneUnitOfTheExactInverse) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coef(-300, 300);
  for (int n = 0; n < 200; ++n) {
    std::array<int16_t, 64> block;
    // The shift cycles through four amplitudes, from about 300 down to about 37. The fixed seed
    // keeps failures repeatable.
    for (auto& v : block) v = int16_t(coef(rng) >> (n % 4));
    // The reference has to be computed first, because the export overwrites the block.
    const auto exact = zqtest::ReferenceIdct(block);
    idct8x8_mmx(block.data());
    for (int i = 0; i < 64; ++i)
      ASSERT_LE(std::abs(block[size_t(i)] - exact[size_t(i)]), 1.0) << n << ":" << i;
  }
}

TEST(Idct8x8Export, IsTheLibrarysPublicSymbol) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  // The lookup through the whole process must find the address the test linked to; dladdr then
  // shows which file it lies in.
  EXPECT_EQ(dlsym(self, "idct8x8_mmx"), reinterpret_cast<void*>(&idct8x8_mmx));
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&idct8x8_mmx), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libZQLib-6.so"), std::string::npos);
  dlclose(self);
}

}  // namespace
