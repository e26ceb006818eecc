#include "main/lib/base/fpu_guard.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <cfenv>
#include <cstdint>

#include "main/platform/controlfp.h"

namespace zqlib {
namespace {

uint32_t MxcsrMasks() { return (_mm_getcsr() >> 7) & 0x3F; }

uint16_t X87Masks() {
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control & 0x3F;
}

// Puts the floating-point environment back after each test.
class FpuGuard : public ::testing::Test {
 protected:
  void SetUp() override { fegetenv(&saved_); }
  void TearDown() override {
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&saved_);
  }

 private:
  fenv_t saved_;
};

TEST_F(FpuGuard, SaveMasksAllAndRestoreBringsCallerMasksBack) {
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);

  unsigned saved = 0;
  const unsigned masked = SaveFpuControlAndMask(saved);
  // The caller's word in the Windows encoding: set bits are masked.
  EXPECT_EQ(saved, MCW_EM & ~(EM_ZERODIVIDE | EM_INVALID | EM_OVERFLOW));
  EXPECT_EQ(masked, MCW_EM);
  EXPECT_EQ(MxcsrMasks(), 0x3Fu);
  EXPECT_EQ(X87Masks(), 0x3Fu);

  // Library arithmetic does not trap while guarded.
  volatile double zero = 0.0;
  volatile double result = 1.0 / zero;
  EXPECT_TRUE(result > 1e308);

  fesetround(FE_UPWARD);  // changed inside the guard: must survive restore
  feclearexcept(FE_ALL_EXCEPT);
  const unsigned restored = RestoreFpuControl(saved);
  EXPECT_EQ(restored, saved);
  EXPECT_EQ(ControlFp(0, 0), saved);
  EXPECT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  EXPECT_EQ(X87Masks(), 0x3Fu & ~0x0Du);  // x87: IM bit 0, ZM bit 2, OM bit 3
  EXPECT_EQ(fegetround(), FE_UPWARD);
}

TEST_F(FpuGuard, ControlWordUsesWindowsEncoding) {
  struct Case {
    int unmasked;  // fenv flags enabled as traps
    uint32_t word;
  };
  const Case cases[] = {
      {0, MCW_EM},
      {FE_INVALID, MCW_EM & ~EM_INVALID},
      {FE_DIVBYZERO, MCW_EM & ~EM_ZERODIVIDE},
      {FE_OVERFLOW, MCW_EM & ~EM_OVERFLOW},
      {FE_UNDERFLOW, MCW_EM & ~EM_UNDERFLOW},
      {FE_INEXACT, MCW_EM & ~EM_INEXACT},
  };
  for (const Case& c : cases) {
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(c.unmasked);
    EXPECT_EQ(ControlFp(0, 0), c.word) << c.unmasked;
  }
  // The denormal mask has no fenv flag: set it through the word and read back.
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(ControlFp(0, EM_DENORMAL), MCW_EM & ~EM_DENORMAL);
  EXPECT_EQ(MxcsrMasks(), 0x3Fu & ~0x02u);
  EXPECT_EQ(X87Masks(), 0x3Fu & ~0x02u);
  ControlFp(EM_DENORMAL, EM_DENORMAL);
  EXPECT_EQ(ControlFp(0, 0), MCW_EM);
}

}  // namespace
}  // namespace zqlib
