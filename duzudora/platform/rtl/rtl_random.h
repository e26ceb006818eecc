#pragma once
// The class library's process-wide pseudo-random generator: not for secrets.
#include <cstdint>

namespace duzudora {

// Seeds the generator from the clock.
void Randomize();
// Uniform in 0 .. aRange - 1; 0 when aRange is not positive.
int32_t Random(int32_t aRange);

}  // namespace duzudora
