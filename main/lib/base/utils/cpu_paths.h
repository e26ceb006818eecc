#pragma once
// The hashes and Base64 pick their fast forms at run time from what the CPU
// offers. Tests can turn the fast forms off to check them against the scalar
// ones on the same input.
namespace zqlib {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool pclmul = false;
  bool sha = false;
};

// Read once from CPUID.
const CpuFeatures& HostCpuFeatures();

// On by default; off makes every hash and Base64 take its scalar form.
bool FastHashFormsEnabled();
void EnableFastHashForms(bool enable);

}  // namespace zqlib
