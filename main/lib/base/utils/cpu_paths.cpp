/*
 * Answers two questions that together decide whether a hash may take its fast form: what the CPU
 * offers, probed on first use and then kept, and whether the process-wide switch is on. Neither
 * looks at the other, so a caller has to test both, as Crc32Update does.
 */
#include "main/lib/base/utils/cpu_paths.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zqlib {

namespace {

CpuFeatures Probe() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.sse41 = (c & bit_SSE4_1) != 0;
    f.pclmul = (c & bit_PCLMUL) != 0;
  }
  // Where CPUID has no leaf 7 the call returns 0 and sha keeps its default of false.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.sha = (b & bit_SHA) != 0;
#endif
  return f;
}

// Relaxed order is enough for this flag because no other data is published through it.
std::atomic<bool> g_fastForms{true};

}  // namespace

const CpuFeatures& HostCpuFeatures() {
  static const CpuFeatures features = Probe();
  return features;
}

bool FastHashFormsEnabled() { return g_fastForms.load(std::memory_order_relaxed); }

void EnableFastHashForms(bool enable) { g_fastForms.store(enable, std::memory_order_relaxed); }

}  // namespace zqlib
